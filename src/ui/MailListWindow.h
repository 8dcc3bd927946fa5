#pragma once

#include <QMainWindow>
#include <string>
#include <vector>

#include "mailstore/MailFile.h"
#include "platform/Prompter.h"
#include "ui/CommandTarget.h"

class QItemSelection;
class QListView;

class QLabel;

namespace tolva {

class ComposeWindow;
class MailFileWatcher;
class MessageListModel;

// The main window: the open mail file as a list with one line per message, the File and
// Message commands on it.
class MailListWindow : public QMainWindow, public CommandTarget {
    Q_OBJECT
  public:
    explicit MailListWindow(QWidget* parent = nullptr);
    ~MailListWindow() override;

    void Command(int id) override;
    bool HandlesCommand(int id) const override;
    // Whether the window may close: asks first when the mail file has unsaved changes.
    bool CanClose();
    // Lists the mail file's messages anew; answers their count.
    size_t FillList();

    // Takes in mail another program appended to the open file since it was read; after any
    // other change offers to read the file again. Waits while a command is under way.
    void CheckForNewMail();

    // Opens the mail file at path as File/Open does, and says so when it cannot be read.
    void OpenNamedFile(const std::string& path);

    MailFile& Document() { return m_mailFile; }
    QListView& List() { return *m_list; }
    MessageListModel& Model() { return *m_model; }

    // File menu.
    void CMMailNew();
    void CMMailOpen();
    void CMMailSave();
    void CMMailSaveAs();
    void CMExit();
    // Message menu.
    void CMMsgInfo();
    void CMMsgView();
    void CMMsgDelete();
    // Clears the deleted mark of the selected messages.
    void CMMsgUndelete();
    void CMMsgMove();
    void CMMsgCopy();
    void CMAbout();
    // Printing, composing and the settings dialogs are handled with those windows.
    void CMListPrint();
    void CMListPrintSetup();
    void CMMsgSend();
    void CMMsgReply();
    void CMDirectories();
    void CMUserOptions();
    void CMPreferences();
    // The messages waiting in the queue and those that could not be sent.
    void CMMsgQueue();
    // "2 messages waiting to be sent" and the like in the status bar, read afresh.
    void ShowQueueState();
    QLabel& QueueStateLabel() const { return *m_queueState; }

    // The selected lines, ascending; line i is message i.
    std::vector<size_t> SelectedIndexes() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    static CommandTable<MailListWindow> Commands();
    Prompter& GetPrompter();
    // The selected lines; with none, says selectFirst ("Select a message to ... first").
    std::vector<size_t> SelectionOrSay(const char* selectFirst);
    // The lines of indexes (ascending) as a selection of as few ranges as they make.
    QItemSelection LineRanges(const std::vector<size_t>& indexes) const;
    // Shows a compose window a command made; false after saying it could not be made.
    bool OpenComposeWindow(ComposeWindow* window);
    // Redraws the lines of indexes (ascending) after their marks changed; like replaced list
    // lines they are no longer selected.
    void ReplaceLines(const std::vector<size_t>& indexes);
    // Redraws the lines of a command's selection (ascending) after their marks changed, as
    // replacing and selecting them again would: the selection stays as it is.
    void RedrawSelectedLines(const std::vector<size_t>& indexes);
    // Asks for a mail file name with request's flags; shows the box of a failed dialog.
    std::optional<std::string> AskMailFileName(FileDialogRequest request);
    // Reads the mail file at path into the list; false (nothing changed) when it cannot.
    bool OpenDocument(const std::string& path);
    void TransferMessages(bool moving);
    bool SaveDocument(const std::string& path);
    void ShowTitle();

    // Asks, once for each change, whether to read a file changed outside again.
    void OfferToReopen();

    MailFile m_mailFile;
    QListView* m_list;
    MessageListModel* m_model;
    MailFileWatcher* m_watcher;
    bool m_checkingForMail = false;
    bool m_changeReported = false;
    QLabel* m_queueState = nullptr;
};

}  // namespace tolva
