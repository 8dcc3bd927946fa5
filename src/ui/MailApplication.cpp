// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MailApplication.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>

#include "mailstore/MailFileRecovery.h"
#include "queue/QueueSettings.h"
#include "settings/FirstProfile.h"
#include "settings/OwnState.h"
#include "ui/EditWindow.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/main/MailListWindow.h"

namespace tolva {

MailApplication* TheApplication = nullptr;

MailApplication::MailApplication(std::string name, Prompter& prompter)
    : m_name(std::move(name)), m_prompter(prompter) {}

// A QPointer becomes null once its window has closed and deleted itself, so only windows still
// open are deleted here.
MailApplication::~MailApplication() {
    // Windows opened by commands end with the program.
    for (const QPointer<QWidget>& window : m_windows) {
        delete window.data();
    }
    // Reset only after the command windows are gone.
    m_mainWindow.reset();
}

void MailApplication::InitMainWindow() {
    m_mainWindow = std::make_unique<MailListWindow>();
    m_mainWindow->setWindowTitle(QString::fromStdString(m_name));
}

bool MailApplication::MakeWindow(QWidget* window) {
    if (window == nullptr) {
        return false;
    }
    // The window frees itself on close, and its QPointer in m_windows turns null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Drops the entries of windows already closed, so the list does not grow with every window
    // ever opened.
    std::erase_if(m_windows, [](const QPointer<QWidget>& w) { return w.isNull(); });
    m_windows.emplace_back(window);
    window->show();
    return true;
}

int MailApplication::ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

bool MailApplication::CanCloseWindows() {
    for (const QPointer<QWidget>& window : m_windows) {
        // Only EditWindow-based windows are asked, in order; the first refusal ends the loop, so
        // later windows are not asked.
        if (auto* edit = qobject_cast<EditWindow*>(window.data()); edit && !edit->CanClose()) {
            return false;
        }
    }
    return true;
}

bool MailApplication::QueryEndSession() {
    // Short-circuits: if the main window refuses, the other windows are not asked.
    return (m_mainWindow == nullptr || m_mainWindow->CanClose()) && CanCloseWindows();
}

// Needs InitMainWindow first, since it calls into m_mainWindow.
void MailApplication::StartUp(const std::string& fileToOpen) {
    if (IsFirstStart()) {
        const ProfileValues values = MachineProfileValues();
        const FirstProfileResult made = MakeFirstProfile(values);
        ReportFirstProfile(m_prompter, m_mainWindow.get(), made, values,
                           made.created ? QueueSettings::WhereMailGoes() : std::string());
    }
    // Saves a crash interrupted are finished before any mail file is read.
    for (const RecoveryResult& result : MailFileRecovery::RecoverAtStart()) {
        MailFileRecovery::ReportRecovery(m_prompter, m_mainWindow.get(), result);
    }
    // Drafts are restored after recovery and before the starting mail file is opened.
    RestoreUnsentDrafts(m_prompter, m_mainWindow.get());
    const std::string starting = fileToOpen.empty() ? OwnState::StartingMailFile() : fileToOpen;
    if (!starting.empty()) {
        m_mainWindow->OpenNamedFile(starting);
    }
}

int MailApplication::Run(const std::string& fileToOpen) {
    InitMainWindow();
    // Closing other windows must not end the run. The main window's closeEvent quits the loop
    // itself.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                     [this](QSessionManager& manager) {
                         // Ending the session is only vetoed when the session manager lets the
                         // program interact with the user.
                         if (manager.allowsInteraction() && !QueryEndSession()) {
                             manager.cancel();
                         }
                     });
    m_mainWindow->show();
    StartUp(fileToOpen);
    return QApplication::exec();
}

}  // namespace tolva
