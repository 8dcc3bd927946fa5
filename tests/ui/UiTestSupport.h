// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for the window tests (header only: every file in tests/ui is its own program).

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/view/MessageViewWindow.h"

namespace tolva {

// Each window test keeps its journals and autosaved drafts in a private folder of its own,
// never in the user's.
struct PrivateStateForTests {
    TempDir dir;
    PrivateStateForTests() { ::setenv("XDG_STATE_HOME", dir.Path().c_str(), 1); }
};
inline PrivateStateForTests g_privateStateForTests;

// Hands every modal dialog that opens to handle, which should close it; handled counts them.
// While several drivers live, the newest one handles the dialogs.
class ModalDriver {
  public:
    explicit ModalDriver(std::function<void(QDialog&)> handle)
        : m_handle(std::move(handle)), m_previous(s_newest) {
        s_newest = this;
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (s_newest != this) {
                return;
            }
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible() && !dialog->property("driven").toBool()) {
                dialog->setProperty("driven", true);
                ++handled;
                m_handle(*dialog);
                if (dialog->isVisible()) {  // a failed check returned early: do not hang
                    dialog->done(0);
                }
            }
        });
        m_timer.start();
    }
    ~ModalDriver() { s_newest = m_previous; }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;
    int handled = 0;

  private:
    static inline ModalDriver* s_newest = nullptr;
    std::function<void(QDialog&)> m_handle;
    ModalDriver* m_previous;
    QTimer m_timer;
};

// Selects exactly the given rows of the main window's list, as clicks with Ctrl would.
inline void SelectRows(MailListWindow& window, std::initializer_list<int> rows) {
    window.List().clearSelection();
    for (int row : rows) {
        window.List().selectionModel()->select(window.RowIndex(row), QItemSelectionModel::Select);
    }
}

// Opens a view window of the message in the list's row, as Enter would, and returns it.
inline MessageViewWindow& OpenViewOfRow(MailListWindow& window, size_t row) {
    window.List().clearSelection();
    window.List().selectionModel()->select(window.RowIndex(row), QItemSelectionModel::Select);
    const QWidgetList before = QApplication::topLevelWidgets();
    window.Command(CM_MSGVIEW);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<MessageViewWindow*>(widget); view && !before.contains(view)) {
            return *view;
        }
    }
    qFatal("no view window");
}

// An application object with a scripted prompter, installed as TheApplication.
struct TestApplication {
    ScriptedPrompter prompter;
    std::unique_ptr<MailApplication> app;
    TestApplication() : app(std::make_unique<MailApplication>("TolvaMail", prompter)) {
        TheApplication = app.get();
    }
    ~TestApplication() {
        app.reset();
        TheApplication = nullptr;
    }
    // Starts the main window and opens the mail file at path in it, as File > Open does.
    MailListWindow& OpenMailFile(const std::string& path) {
        app->InitMainWindow();
        prompter.AnswerFile(path);
        app->MainWindow()->Command(CM_MAILOPEN);
        return *app->MainWindow();
    }
};

// What a main-window test starts from: a profile and a folder of its own, the application with
// its main window, and the mail file opened in it.
struct MainWindowFixture {
    TempProfile profile;
    TempDir dir;
    std::unique_ptr<TestApplication> test = std::make_unique<TestApplication>();
    std::string path;

    MainWindowFixture() { test->app->InitMainWindow(); }
    MailListWindow& Window() { return *test->app->MainWindow(); }
    // Writes contents as the file "inbox" and opens it, as File > Open does.
    MailListWindow& Open(const std::string& contents) {
        path = dir.Write("inbox", contents);
        test->prompter.AnswerFile(path);
        Window().Command(CM_MAILOPEN);
        return Window();
    }
};

// "Popup/Item id [grayed]" for every item of a menu bar, "-" for separators.
// Texts as the template has them, before the builder added mnemonics.
inline void DumpMenu(const QList<QAction*>& actions, const QString& path, QStringList& out) {
    for (QAction* action : actions) {
        const QVariant templateText = action->property("templateText");
        const QString text = templateText.isValid() ? templateText.toString() : action->text();
        if (action->isSeparator()) {
            out << path + "-";
        } else if (action->menu() != nullptr) {
            DumpMenu(action->menu()->actions(), path + text + "/", out);
        } else {
            out << path + text + " " + action->objectName() +
                       (action->isEnabled() ? "" : " grayed");
        }
    }
}

inline QStringList DumpMenuBar(QMenuBar& bar) {
    QStringList out;
    DumpMenu(bar.actions(), "", out);
    return out;
}

}  // namespace tolva
