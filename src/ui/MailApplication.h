// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace tolva {

class MailListWindow;
class Prompter;

// The application object: makes the main window, shows the windows that commands make and
// runs modal dialogs. Windows reach it through TheApplication.
class MailApplication {
  public:
    MailApplication(std::string name, Prompter& prompter);
    virtual ~MailApplication();
    MailApplication(const MailApplication&) = delete;
    MailApplication& operator=(const MailApplication&) = delete;

    const std::string& Name() const { return m_name; }
    Prompter& GetPrompter() { return m_prompter; }

    // Makes the main window, titled with the application's name.
    void InitMainWindow();
    MailListWindow* MainWindow() const { return m_mainWindow.get(); }

    // Shows a top-level window that a command made; it lives until it is closed or the
    // program ends. False when the window cannot be shown (it is deleted then).
    virtual bool MakeWindow(QWidget* window);
    // Runs a dialog modally and answers the id it ended with.
    int ExecDialog(QDialog& dialog);

    // Whether every window that commands made may close now; each asks its own question.
    bool CanCloseWindows();
    // Whether the session may end: the main window's close check, then every other window's.
    bool QueryEndSession();

    // What follows the main window's first showing: on a first start the new profile is made
    // and announced; then the mail file named on the command line is opened, or without one
    // the starting mail file (OwnState::StartingMailFile), if any.
    void StartUp(const std::string& fileToOpen);

    // InitMainWindow, show the main window, StartUp, run the event loop until it closes.
    int Run(const std::string& fileToOpen = {});

  private:
    std::string m_name;
    Prompter& m_prompter;
    std::unique_ptr<MailListWindow> m_mainWindow;
    std::vector<QPointer<QWidget>> m_windows;
};

// The one application object of the run.
extern MailApplication* TheApplication;

}  // namespace tolva
