// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mailstore/MailFile.h"
#include "platform/Prompter.h"
#include "ui/CommandTarget.h"
#include "ui/view/MessageNavigator.h"

#include <QTreeView>

class QItemSelection;
class QTimer;
class QLabel;
class QLineEdit;
class QSplitter;

namespace tolva {

class ComposeWindow;
class ElidedLabel;
class FolderPane;
class MailFileWatcher;
class MessageViewWindow;
class MessageColumnsModel;
class MessageListModel;

// The main window: the open mail file as a list with one line per message, the File and
// Message commands on it.
// "1 message", "2 messages": counts in the status bar.
QString CountOf(qsizetype count, const char* thing);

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
    // A command or long work on the mail file is under way: other commands are refused and
    // the mail check waits until it ends.
    bool IsBusy() const { return m_commandDepth > 0 || m_workDepth > 0; }

    // Opens the mail file at path as File/Open does, and says so when it cannot be read.
    void OpenNamedFile(const std::string& path);

    MailFile& Document() { return m_mailFile; }
    QTreeView& List() { return *m_list; }
    // The lines of the file in file order (printing, records); the list shows Columns().
    MessageListModel& Model() { return *m_model; }
    MessageColumnsModel& Columns() { return *m_columns; }
    QLineEdit& FilterField() { return *m_filterField; }
    // The row of the list that shows message index (an invalid index when it is filtered out).
    QModelIndex RowIndex(size_t message, int column = 0) const;
    // Says in the status bar what was just done ("Saved 210 messages").
    void SetLastAction(const QString& text);
    // Remembers the columns' widths and order, the sort and the thread view for the next start.
    void RememberListState();
    // What view windows go from message to message by; the list sets its order there.
    ListNavigator& Navigator() { return *m_navigator; }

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
    // Help: the manual, every key, every command, each in a help window.
    void CMHelpIndex();
    void CMHelpKeyboard();
    void CMHelpCommands();
    // Printing, composing and the settings dialogs are handled with those windows.
    void CMListPrint();
    void CMListPrintSetup();
    void CMMsgSend();
    void CMMsgReply();
    void CMDirectories();
    void CMUserOptions();
    void CMPreferences();
    void CMSending();
    // List menu.
    void CMListThreads();
    void CMListFilter();
    void CMListSearchText();
    void CMListShowAll();
    // The messages waiting in the queue and those that could not be sent.
    void CMMsgQueue();
    // Reply to everyone the selected messages went to; forward them, in the text or attached.
    void CMMsgReplyAll();
    void CMMsgForward();
    void CMMsgForwardAttach();
    // "2 messages waiting to be sent" and the like in the status bar, read afresh.
    void ShowQueueState();
    QLabel& QueueStateLabel() const { return *m_queueState; }

    // The messages of the selected rows, ascending, whatever the order the list shows.
    std::vector<size_t> SelectedIndexes() const;

    // View menu: the panes beside the list, and the threads opened or closed all at once.
    void CMViewFolders();
    void CMViewPreview();
    void CMExpandAll();
    void CMCollapseAll();
    FolderPane& Folders() { return *m_folders; }
    MessageViewWindow& Preview() { return *m_preview; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Left and Right, and a click on a thread's fold mark, fold and unfold threads.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Marks long work on the document (reading, writing, printing): the window cannot close
    // meanwhile.
    class Work;
    // The selection, current line and first line shown, by line.
    struct ListPlace {
        std::vector<size_t> selected;
        std::optional<size_t> current;
        std::optional<size_t> top;
    };

    static CommandTable<MailListWindow> Commands();
    Prompter& GetPrompter();
    // The selected lines; with none, says selectFirst ("Select a message to ... first").
    std::vector<size_t> SelectionOrSay(const char* selectFirst);
    // The lines of indexes (ascending) as a selection of as few ranges as they make.
    QItemSelection LineRanges(const std::vector<size_t>& indexes) const;
    // Shows a compose window a command made; false after saying it could not be made.
    bool OpenComposeWindow(ComposeWindow* window);
    void ForwardSelected(bool asAttachment);
    // True when the open mail file is the Drafts file: its messages open to be continued.
    bool ShowsDrafts() const;
    // Redraws the lines of indexes (ascending) after their marks changed; like replaced list
    // lines they are no longer selected.
    void ReplaceLines(const std::vector<size_t>& indexes);
    // Redraws the lines of a command's selection (ascending) after their marks changed, as
    // replacing and selecting them again would: the selection stays as it is.
    void RedrawSelectedLines(const std::vector<size_t>& indexes);
    // Asks for a mail file name with request's flags; shows the box of a failed dialog.
    std::optional<std::string> AskMailFileName(FileDialogRequest request);
    // Reads the mail file at path into the list; false (nothing changed) when it cannot. The
    // user may cancel it: then nothing changed either, and the answer is true.
    bool OpenDocument(const std::string& path);
    void TransferMessages(bool moving);
    // Saves to path (empty: the document's own), lists the file again where the user was in
    // it, then reports what went wrong.
    void SaveAndList(const std::string& path);
    void ShowTitle();
    ListPlace Place() const;
    // Where the place's messages are once a save has dropped the deleted ones.
    ListPlace PlaceAfterSave(const ListPlace& place) const;
    void RestorePlace(const ListPlace& place);
    // Makes line the only selected one and the current one, and shows it.
    void SelectLine(size_t line);
    // Selects the first unread message, else the last, and gives the list the focus.
    void SelectFirstUnread();
    // Runs the mail check that waited for a command or long work, once neither is under way.
    void CheckIfWaiting();
    // The folder a file dialog starts in: where the last one of its kind ended, else fallback.
    static std::string StartFolder(const std::string& last, const std::string& fallback);

    // Tells the desktop of the messages from firstNew on that just arrived, when the user asked
    // for it and no window of the program is the active one.
    void NotifyNewMail(size_t firstNew);
    // Asks, once for each change, whether to read a file changed outside again.
    void OfferToReopen();
    void SetUpList();
    // The folder pane, the list and the preview side by side, as last left.
    void SetUpPanes();
    void RememberPanes();
    // Shows the message of the one selected row in the preview (nothing for none or many).
    void PreviewSelected();
    // Gives the folder pane the open file's counts.
    void ShowFolderCounts();
    // Opens the file the folder pane names, as File/Open would.
    void OpenFromPane(const std::string& path);
    void RestoreListState();
    // Folds or unfolds the thread at the list's current row (Left, Right); false when the key
    // is not one for threads there.
    bool FoldByKey(int key);
    // Opens or closes every thread, the current message kept in sight.
    void FoldAll(bool collapse);
    void ShowCounts();

    MailFile m_mailFile;
    QTreeView* m_list;
    MessageListModel* m_model;
    MessageColumnsModel* m_columns;
    QLineEdit* m_filterField = nullptr;
    QLabel* m_counts = nullptr;
    ElidedLabel* m_lastAction = nullptr;
    MailFileWatcher* m_watcher;
    FolderPane* m_folders = nullptr;
    MessageViewWindow* m_preview = nullptr;
    QSplitter* m_panes = nullptr;
    QSplitter* m_listAndPreview = nullptr;
    QTimer* m_previewTimer = nullptr;
    std::shared_ptr<ListNavigator> m_navigator;
    bool m_checkingForMail = false;
    bool m_changeReported = false;
    QLabel* m_queueState = nullptr;
    int m_commandDepth = 0;
    int m_workDepth = 0;
    bool m_mailCheckWaiting = false;
    // The file a lock wait is for, as the progress box names it, and whether the user gave
    // the wait up.
    std::string m_lockWaitFor;
    bool m_lockWaitStopped = false;
    // Where the Open, Move/Copy and Save as dialogs last ended, for the run.
    std::string m_openFolder;
    std::string m_transferFolder;
    std::string m_saveAsFolder;
};

}  // namespace tolva
