// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/MailListWindow.h"

#include <sys/stat.h>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "mime/ReadableHeader.h"
#include "outgoing/DraftStore.h"
#include "platform/Prompter.h"
#include "queue/QueueState.h"
#include "settings/OwnState.h"
#include "settings/ProfileSettings.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/ThePrinter.h"
#include "ui/WindowPlacement.h"
#include "ui/compose/AddressCompleter.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/MessageInfoDialog.h"
#include "ui/dialogs/ResourceBuilder.h"
#include "ui/dialogs/TemplateDialog.h"
#include "ui/main/DesktopNotification.h"
#include "ui/main/FolderPane.h"
#include "ui/main/MailFileWatcher.h"
#include "ui/main/MessageColumnsModel.h"
#include "ui/main/MessageListModel.h"
#include "ui/qt/TextCodec.h"
#include "ui/queue/QueueWindow.h"
#include "ui/settings/DirectoriesDialog.h"
#include "ui/settings/PreferencesDialog.h"
#include "ui/settings/UserOptionsDialog.h"
#include "ui/view/MessageViewWindow.h"

namespace tolva {

namespace {

// mbox files have no extension as a rule; the old "Mail Files (*.txt)" stays as a choice.
const std::vector<std::pair<std::string, std::string>> kMailFileFilters = {
    {"Mail Files (mbox, *.mbox, *.mbx, *.txt)", "*.;*.mbox;*.mbx;*.txt"},
    {"Mail Files (*.txt)", "*.txt"},
    {"All Files (*.*)", "*.*"}};

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Why path cannot be read as a mail file, in a few words; empty when it looks readable.
std::string WhyNotReadable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? "there is no such file" : std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "it is a folder";
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return "no permission to read it";
    }
    if (const File::Checked opened = File::OpenChecked(path, FileUse::Read);
        opened.refusal.ByPolicy()) {
        return opened.refusal.Reason();
    }
    return {};
}

// Shows how far a long read or write of the mail file has got; stopped is set when the user
// cancelled it.
ScanProgress ProgressTo(Prompter& prompter, bool& stopped) {
    return [&prompter, &stopped](uint64_t done, uint64_t total) {
        stopped =
            !prompter.ProgressOrStop(static_cast<long long>(done), static_cast<long long>(total));
        return !stopped;
    };
}

// The file's own name, as the progress box names what it works on.
std::string ShortName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

class MailListWindow::Work {
  public:
    explicit Work(MailListWindow& window) : m_window(window) { ++m_window.m_workDepth; }
    ~Work() {
        --m_window.m_workDepth;
        m_window.CheckIfWaiting();
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

  private:
    MailListWindow& m_window;
};

MailListWindow::MailListWindow(QWidget* parent)
    : QMainWindow(parent),
      m_list(new QTreeView),
      m_model(new MessageListModel(m_mailFile, this)),
      m_columns(new MessageColumnsModel(m_mailFile, *m_model, this)),
      m_watcher(new MailFileWatcher(this)),
      m_navigator(std::make_shared<ListNavigator>(m_mailFile, *m_model)) {
    setObjectName("TVlistwin");
    setWindowTitle("TolvaMail");
    setWindowIcon(ResourceIcon(ICON_MAILLIST));
    RequireBuilt(BuildMenuBar(MENU_MAIN, *menuBar(), *this));
    m_list->setObjectName(QString::number(IDC_MSGLIST));
    SetUpList();
    connect(m_list, &QTreeView::doubleClicked, this, [this] { Command(CM_MSGVIEW); });
    SetUpPanes();
    connect(m_watcher, &MailFileWatcher::MayHaveChanged, this, &MailListWindow::CheckForNewMail);
    // A lock another program holds is waited for in the progress box, and may be given up.
    MailLockOptions locks;
    locks.stillWaiting = [this] {
        m_lockWaitStopped = !GetPrompter().WaitingOrStop("Waiting for " + m_lockWaitFor +
                                                         ": another program is using it");
        return !m_lockWaitStopped;
    };
    m_mailFile.SetLockOptions(locks);
    // The title counts the unread messages: it follows every change of the lines.
    const auto countUnread = [this] {
        if (m_mailFile.HasArray()) {
            ShowTitle();
        }
    };
    connect(m_model, &QAbstractItemModel::dataChanged, this, countUnread);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, countUnread);
    connect(m_model, &QAbstractItemModel::modelReset, this, countUnread);
    // View windows go on in the order the list shows, filtered rows skipped, folded ones not.
    m_navigator->SetOrder([this](size_t index, int step) { return m_columns->Step(index, step); });
    // The list's keys are made in the background only while no command or long work is under
    // way: those may change the records.
    m_columns->SetMayPrepare([this] { return !IsBusy(); });
    RestoreListState();
    setFocusProxy(m_list);
    // What waits in the queue, looked at every few seconds: the runner works on its own.
    m_queueState = new QLabel;
    m_queueState->setObjectName("queueState");
    statusBar()->addPermanentWidget(m_queueState);
    auto* queueTimer = new QTimer(this);
    connect(queueTimer, &QTimer::timeout, this, &MailListWindow::ShowQueueState);
    queueTimer->start(3000);
    ShowQueueState();
    // At first start a good share of the screen, so that subjects are not cut.
    const QRect screen = this->screen()->availableGeometry();
    resize(std::max(720, screen.width() * 4 / 5), std::max(400, screen.height() * 4 / 5));
    RestorePlacement(*this, true);
}

MailListWindow::~MailListWindow() {
    m_columns->StopPreparing();  // it reads the records, which go first
    // The records go before the child widgets: the list must not draw from them meanwhile.
    m_list->setModel(nullptr);
}

Prompter& MailListWindow::GetPrompter() {
    return TheApplication->GetPrompter();
}

// The grayed Help items (Procedures, Using help) are bound to nothing.
CommandTable<MailListWindow> MailListWindow::Commands() {
    static const CommandBinding<MailListWindow> table[] = {
        {CM_MAILNEW, &MailListWindow::CMMailNew},
        {CM_MAILOPEN, &MailListWindow::CMMailOpen},
        {CM_MAILSAVE, &MailListWindow::CMMailSave},
        {CM_MAILSAVEAS, &MailListWindow::CMMailSaveAs},
        {CM_LISTPRINT, &MailListWindow::CMListPrint},
        {CM_LISTPRINTSETUP, &MailListWindow::CMListPrintSetup},
        {CM_EXIT, &MailListWindow::CMExit},
        {CM_MSGINFO, &MailListWindow::CMMsgInfo},
        {CM_MSGVIEW, &MailListWindow::CMMsgView},
        {CM_MSGDELETE, &MailListWindow::CMMsgDelete},
        {CM_MSGSEND, &MailListWindow::CMMsgSend},
        {CM_MSGREPLY, &MailListWindow::CMMsgReply},
        {CM_MSGREPLYALL, &MailListWindow::CMMsgReplyAll},
        {CM_MSGFORWARD, &MailListWindow::CMMsgForward},
        {CM_MSGFORWARDATTACH, &MailListWindow::CMMsgForwardAttach},
        {CM_MSGMOVE, &MailListWindow::CMMsgMove},
        {CM_MSGCOPY, &MailListWindow::CMMsgCopy},
        {CM_DIRECTORIES, &MailListWindow::CMDirectories},
        {CM_SENDING, &MailListWindow::CMSending},
        {CM_USEROPTIONS, &MailListWindow::CMUserOptions},
        {CM_PREFERENCES, &MailListWindow::CMPreferences},
        {CM_ABOUT, &MailListWindow::CMAbout},
        {CM_MSGUNDELETE, &MailListWindow::CMMsgUndelete},
        {CM_LISTTHREADS, &MailListWindow::CMListThreads},
        {CM_LISTFILTER, &MailListWindow::CMListFilter},
        {CM_LISTSEARCHTEXT, &MailListWindow::CMListSearchText},
        {CM_LISTSHOWALL, &MailListWindow::CMListShowAll},
        {CM_HELPINDEX, &MailListWindow::CMHelpIndex},
        {CM_HELPKEYBOARD, &MailListWindow::CMHelpKeyboard},
        {CM_HELPCOMMANDS, &MailListWindow::CMHelpCommands},
        {CM_MSGQUEUE, &MailListWindow::CMMsgQueue},
        {CM_VIEWFOLDERS, &MailListWindow::CMViewFolders},
        {CM_VIEWPREVIEW, &MailListWindow::CMViewPreview},
        {CM_EXPANDALL, &MailListWindow::CMExpandAll},
        {CM_COLLAPSEALL, &MailListWindow::CMCollapseAll},
    };
    return table;
}

void MailListWindow::Command(int id) {
    // A command that arrives while another runs (from an event let through by a progress
    // dialog or a box) would meet the document half way through a change.
    if (IsBusy()) {
        QApplication::beep();
        return;
    }
    m_columns->StopPreparing();
    ++m_commandDepth;
    RunBoundCommand(*this, Commands(), id);
    --m_commandDepth;
    CheckIfWaiting();
}

void MailListWindow::CheckIfWaiting() {
    if (!IsBusy() && m_mailCheckWaiting) {
        m_mailCheckWaiting = false;
        QTimer::singleShot(0, this, &MailListWindow::CheckForNewMail);
    }
    if (!IsBusy()) {
        m_columns->PrepareAhead();
    }
}

bool MailListWindow::HandlesCommand(int id) const {
    return FindBinding(Commands(), id) != nullptr;
}

void MailListWindow::CMExit() {
    close();
}

void MailListWindow::CMPreferences() {
    PreferencesDialog dialog(this);
    TheApplication->ExecDialog(dialog);
}

bool MailListWindow::CanClose() {
    if (m_workDepth > 0) {
        return false;
    }
    if (!m_mailFile.IsModified()) {
        return true;
    }
    return GetPrompter().MessageBoxCancelDefault(
               nullptr, "Changes to file will be lost, exit anyway?", "Warning", BoxIcon::Stop,
               BoxButtons::OkCancel) == BoxAnswer::Ok;
}

void MailListWindow::closeEvent(QCloseEvent* event) {
    if (m_workDepth > 0) {
        event->ignore();
        return;
    }
    // The compose windows end with the program: each unsent one asks first.
    if (!CanClose() || (TheApplication != nullptr && !TheApplication->CanCloseWindows())) {
        event->ignore();
        return;
    }
    event->accept();
    RememberPlacement(*this);
    RememberListState();
    QCoreApplication::quit();
}

size_t MailListWindow::FillList() {
    // The list now stands for the file as it was just read (or for no file).
    const bool hasFile = m_mailFile.HasArray() && m_mailFile.Path() != kUntitled;
    m_watcher->Watch(hasFile ? m_mailFile.Path() : std::string());
    m_changeReported = false;
    m_navigator->ListRefilled();
    if (m_previewTimer != nullptr) {
        m_previewTimer->start();
    }
    return m_model->Refill();
}

void MailListWindow::ShowTitle() {
    QString title = QString::fromStdString(m_mailFile.Title());
    if (const size_t unread = m_mailFile.UnreadCount(); unread > 0) {
        title += QString(" (%1 unread)").arg(unread);
    }
    setWindowTitle(title);
    ShowFolderCounts();
}

void MailListWindow::CheckForNewMail() {
    // A command under way (a box or dialog up, or long work under the wait cursor) may be
    // using the records: look again at the next tick.
    if (IsBusy()) {
        m_mailCheckWaiting = true;
        return;
    }
    if (m_checkingForMail || QApplication::activeModalWidget() != nullptr ||
        QApplication::overrideCursor() != nullptr) {
        return;
    }
    QScopedValueRollback<bool> checking(m_checkingForMail, true);
    m_columns->StopPreparing();
    const NewMailResult result = m_mailFile.TakeNewMail();
    if (result.status == NewMailResult::Status::Added) {
        const size_t before = static_cast<size_t>(m_model->rowCount());
        if (result.lastGrew) {
            m_columns->LastMessageGrew();  // its keys were made from the part that was there
        }
        if (result.lastGrew && before > 0) {
            m_model->LinesChanged(before - 1, before - 1);
        }
        m_model->TakeAddedLines();
        NotifyNewMail(before);
    } else if (result.status == NewMailResult::Status::Changed && !m_changeReported) {
        m_changeReported = true;
        OfferToReopen();
    }
}

void MailListWindow::NotifyNewMail(size_t firstNew) {
    // A window of ours in front: the user sees the list or is reading already.
    if (QApplication::activeWindow() != nullptr ||
        OwnState::Read(OwnState::kNotifyOnNewMail) != "1") {
        return;
    }
    const size_t count = m_mailFile.Count();
    if (firstNew >= count) {
        return;
    }
    QString body;
    for (size_t i = firstNew; i < count && i < firstNew + 3; ++i) {
        const MailMsg& msg = m_mailFile.MessageAt(i);
        body += (body.isEmpty() ? "" : "\n") + BytesToQString(ReadableDisplayName(msg.From())) +
                ": " + BytesToQString(ReadableSubject(msg.Subject()));
    }
    if (count - firstNew > 3) {
        body += QString("\n... and %1 more").arg(count - firstNew - 3);
    }
    const QString summary =
        count - firstNew == 1
            ? QString("New mail in %1").arg(windowTitle())
            : QString("%1 new messages in %2").arg(count - firstNew).arg(windowTitle());
    NotifyDesktop(summary, body);
}

void MailListWindow::OfferToReopen() {
    std::string text =
        "The mail file was changed by another program since it was read. Open it again to "
        "see the changes (" +
        m_mailFile.Path() + ")?";
    if (m_mailFile.IsModified()) {
        text += "\n\nChanges to current mail file will be lost";
    }
    if (GetPrompter().MessageBox(this, text, "Warning", BoxIcon::Question, BoxButtons::YesNo) ==
        BoxAnswer::Yes) {
        const std::string path = m_mailFile.Path();  // Open empties the document first
        OpenDocument(path);
    }
}

std::vector<size_t> MailListWindow::SelectedIndexes() const {
    // Read as ranges: a selection of thousands of lines is a few ranges, never a list of
    // thousands of model indexes.
    std::vector<size_t> indexes;
    for (const QItemSelectionRange& range : m_list->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            indexes.push_back(m_columns->MessageAt(row));
        }
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

std::vector<size_t> MailListWindow::SelectionOrSay(const char* selectFirst) {
    std::vector<size_t> selected = SelectedIndexes();
    if (selected.empty()) {
        GetPrompter().MessageBox(this, selectFirst, "Error", BoxIcon::Exclamation, BoxButtons::Ok);
    }
    return selected;
}

QItemSelection MailListWindow::LineRanges(const std::vector<size_t>& indexes) const {
    // The rows that show the messages, in the list's order.
    std::vector<int> rows;
    rows.reserve(indexes.size());
    for (size_t message : indexes) {
        if (const std::optional<int> row = m_columns->RowOf(message)) {
            rows.push_back(*row);
        }
    }
    std::sort(rows.begin(), rows.end());
    const int lastColumn = m_columns->columnCount() - 1;
    QItemSelection selection;
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) {
            ++last;
        }
        selection.append(QItemSelectionRange(m_columns->index(rows[first], 0),
                                             m_columns->index(rows[last], lastColumn)));
        first = last + 1;
    }
    return selection;
}

QModelIndex MailListWindow::RowIndex(size_t message, int column) const {
    const std::optional<int> row = m_columns->RowOf(message);
    return row ? m_columns->index(*row, column) : QModelIndex();
}

void MailListWindow::ReplaceLines(const std::vector<size_t>& indexes) {
    if (indexes.empty()) {
        return;
    }
    m_model->LinesChanged(indexes.front(), indexes.back());
    m_list->selectionModel()->select(LineRanges(indexes), QItemSelectionModel::Deselect);
}

void MailListWindow::RedrawSelectedLines(const std::vector<size_t>& indexes) {
    // Replacing the lines and selecting them again leaves the selection as it was: only the
    // lines are drawn anew.
    if (!indexes.empty()) {
        m_model->LinesChanged(indexes.front(), indexes.back());
    }
}

// File menu.

void MailListWindow::CMMailNew() {
    if (m_mailFile.IsModified() &&
        GetPrompter().MessageBox(this, "Changes to current mail file will be lost", "Warning",
                                 BoxIcon::Stop, BoxButtons::OkCancel) == BoxAnswer::Cancel) {
        return;
    }
    m_columns->StopPreparing();
    m_mailFile.New();
    FillList();
    ShowTitle();
}

void MailListWindow::CMMailOpen() {
    if (m_mailFile.IsModified() &&
        GetPrompter().MessageBox(this, "Changes to current mail file will be lost", "Warning",
                                 BoxIcon::Stop, BoxButtons::OkCancel) == BoxAnswer::Cancel) {
        return;
    }
    FileDialogRequest request;
    request.initialDir = StartFolder(m_openFolder, ProfileSettings::ReadSetting("MailDir"));
    request.pathMustExist = true;
    request.fileMustExist = true;
    const std::optional<std::string> chosen = AskMailFileName(request);
    if (!chosen) {
        return;
    }
    m_openFolder = DirectoryOf(*chosen);
    OpenDocument(*chosen);
}

bool MailListWindow::OpenDocument(const std::string& path) {
    bool opened = false;
    bool stopped = false;
    {
        Work work(*this);
        WaitCursor wait(GetPrompter());
        GetPrompter().ProgressText("Opening " + ShortName(path), "MB");
        m_lockWaitFor = ShortName(path);
        m_columns->StopPreparing();
        opened = m_mailFile.Open(path, ProgressTo(GetPrompter(), stopped));
        FillList();
    }
    // A cancelled open leaves the document as it was; nothing went wrong to tell of.
    const bool cancelled = !opened && (stopped || m_lockWaitStopped);
    m_lockWaitStopped = false;
    if (opened) {
        // The next start without a file opens it again (a place that cannot be kept is no
        // reason to trouble the user).
        [[maybe_unused]] const bool kept = OwnState::Write(OwnState::kLastFile, path);
        FolderPane::RememberRecent(path);
        m_folders->SetFolder(ProfileSettings::ReadSetting("MailDir"), FolderPane::RecentFiles());
        NoteSendersOf(m_mailFile);  // they complete in the compose window's fields
    }
    ShowTitle();
    if (opened) {
        SetLastAction("Read " + CountOf(m_mailFile.Count(), "message"));
        SelectFirstUnread();
    } else if (cancelled) {
        SetLastAction(QString("Open of %1 cancelled").arg(QString::fromStdString(path)));
    }
    ReportOpenNotice(GetPrompter(), this, path, m_mailFile.Notice());
    return opened || cancelled;
}

void MailListWindow::OpenFromPane(const std::string& path) {
    if (IsBusy()) {
        QApplication::beep();
        return;
    }
    if (IsSameFile(path, m_mailFile.Path())) {
        return;
    }
    {
        // A command like Open: the mail check waits for it.
        QScopedValueRollback<int> command(m_commandDepth, m_commandDepth + 1);
        if (!m_mailFile.IsModified() ||
            GetPrompter().MessageBox(this, "Changes to current mail file will be lost", "Warning",
                                     BoxIcon::Stop, BoxButtons::OkCancel) == BoxAnswer::Ok) {
            OpenDocument(path);
        }
    }
    CheckIfWaiting();
}

void MailListWindow::SelectLine(size_t line) {
    m_columns->Reveal(line);  // a reply in a folded thread
    const QModelIndex index = RowIndex(line);
    if (!index.isValid()) {
        return;  // filtered out
    }
    m_list->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->scrollTo(index);
}

void MailListWindow::SelectFirstUnread() {
    const size_t count = m_mailFile.Count();
    if (count == 0) {
        return;
    }
    size_t line = count - 1;
    for (size_t i = 0; i < count; ++i) {
        const MailMsg& msg = m_mailFile.MessageAt(i);
        if (!msg.isRead && !msg.isDeleted) {
            line = i;
            break;
        }
    }
    SelectLine(line);
    m_list->setFocus();
}

MailListWindow::ListPlace MailListWindow::Place() const {
    ListPlace place;
    place.selected = SelectedIndexes();
    if (const QModelIndex current = m_list->currentIndex(); current.isValid()) {
        place.current = m_columns->MessageAt(current.row());
    }
    if (const QModelIndex top = m_list->indexAt(QPoint(0, 0)); top.isValid()) {
        place.top = m_columns->MessageAt(top.row());
    }
    return place;
}

MailListWindow::ListPlace MailListWindow::PlaceAfterSave(const ListPlace& place) const {
    // The saved file holds the kept messages in their order: a message's new line is the
    // number of kept ones before it. A deleted one gives way to the next kept one.
    const size_t count = m_mailFile.Count();
    std::vector<size_t> keptBefore(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        keptBefore[i + 1] = keptBefore[i] + (m_mailFile.MessageAt(i).isDeleted ? 0 : 1);
    }
    auto moved = [&](std::optional<size_t> line) -> std::optional<size_t> {
        if (!line || *line >= count) {
            return std::nullopt;
        }
        return keptBefore[*line];
    };
    ListPlace after;
    for (size_t line : place.selected) {
        if (line < count && !m_mailFile.MessageAt(line).isDeleted) {
            after.selected.push_back(keptBefore[line]);
        }
    }
    after.current = moved(place.current);
    after.top = moved(place.top);
    return after;
}

void MailListWindow::RestorePlace(const ListPlace& place) {
    const size_t count = m_mailFile.Count();
    if (count == 0) {
        return;
    }
    std::vector<size_t> selected;
    for (size_t line : place.selected) {
        if (line < count) {
            selected.push_back(line);
        }
    }
    if (place.top) {
        if (const QModelIndex top = RowIndex(std::min(*place.top, count - 1)); top.isValid()) {
            m_list->scrollTo(top, QAbstractItemView::PositionAtTop);
        }
    }
    if (place.current) {
        const size_t current = std::min(*place.current, count - 1);
        if (const QModelIndex row = RowIndex(current); row.isValid()) {
            m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
            if (selected.empty()) {
                selected.push_back(current);
            }
        }
    }
    m_list->selectionModel()->select(LineRanges(selected), QItemSelectionModel::ClearAndSelect);
}

std::string MailListWindow::StartFolder(const std::string& last, const std::string& fallback) {
    return last.empty() ? fallback : last;
}

void MailListWindow::OpenNamedFile(const std::string& path) {
    // Named the way the Open dialog names files, so the title shows where the file is.
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    if (!OpenDocument(absolute)) {
        const std::string why = WhyNotReadable(absolute);
        GetPrompter().MessageBox(
            this, "Cannot open mail file " + absolute + (why.empty() ? "" : ": ") + why, "Error",
            BoxIcon::Exclamation, BoxButtons::Ok);
    }
}

void MailListWindow::CMMailSave() {
    if (m_mailFile.Path() == kUntitled) {
        CMMailSaveAs();
        return;
    }
    SaveAndList({});
}

void MailListWindow::CMMailSaveAs() {
    // A real save dialog: a new name may be typed, and replacing a file is asked first.
    FileDialogRequest request;
    request.save = true;
    request.pathMustExist = true;
    request.overwritePrompt = true;
    request.initialDir = m_saveAsFolder;
    const std::optional<std::string> chosen = AskMailFileName(request);
    if (!chosen) {
        return;
    }
    m_saveAsFolder = DirectoryOf(*chosen);
    // Saving as the open file itself is a plain save.
    SaveAndList(IsSameFile(*chosen, m_mailFile.Path()) ? std::string() : *chosen);
}

std::optional<std::string> MailListWindow::AskMailFileName(FileDialogRequest request) {
    request.owner = this;
    request.filters = kMailFileFilters;
    request.filterIndex = 1;
    request.notMail = {ProfileSettings::ReadSetting("AliasFile"),
                       ProfileSettings::ReadSetting("MailQueue")};
    const FileDialogResult chosen = GetPrompter().AskFileName(request);
    if (chosen.accepted) {
        return chosen.path;
    }
    // A code of 0 is the user cancelling; anything else is the dialog failing.
    if (chosen.errorCode != 0) {
        const char* dialog = request.save ? "GetSaveFileName" : "GetOpenFileName";
        ReportFileDialogError(GetPrompter(), this, dialog, chosen.errorCode);
    }
    return std::nullopt;
}

void MailListWindow::SaveAndList(const std::string& path) {
    const ListPlace before = Place();
    const ListPlace saved = PlaceAfterSave(before);
    SaveResult result;
    bool stopped = false;
    {
        Work work(*this);
        WaitCursor wait(GetPrompter());
        const std::string name = ShortName(path.empty() ? m_mailFile.Path() : path);
        GetPrompter().ProgressText("Saving " + name, "MB");
        m_lockWaitFor = name;
        m_columns->StopPreparing();
        result = m_mailFile.Save(path, ProgressTo(GetPrompter(), stopped), [this, &name] {
            GetPrompter().ProgressCommitted("Saving " + name +
                                            ": finishing, the save can no longer be cancelled");
        });
        m_lockWaitStopped = false;
        // A failed save read nothing again: a change already offered is not offered again.
        const bool changeReported = m_changeReported;
        FillList();
        m_changeReported = changeReported && !result.Saved();
        RestorePlace(result.Saved() ? saved : before);
    }
    ShowTitle();
    ReportSave(GetPrompter(), result);
    if (result.Saved()) {
        SetLastAction("Saved " + CountOf(m_mailFile.Count(), "message"));
    } else if (const std::string why = SaveStatusText(result); !why.empty()) {
        SetLastAction(QString::fromStdString(why));
    }
}

// Message menu.

void MailListWindow::CMMsgInfo() {
    const std::vector<size_t> selected = SelectionOrSay("Select a message to get info on first");
    if (selected.empty()) {
        return;
    }
    for (size_t i : selected) {
        MessageInfoDialog dialog(this, m_mailFile.MessageAt(i));
        TheApplication->ExecDialog(dialog);
    }
}

void MailListWindow::CMMsgView() {
    const std::vector<size_t> selected = SelectionOrSay("Select a message to view first");
    if (selected.empty()) {
        return;
    }
    std::vector<size_t> replaced;
    for (size_t i : selected) {
        std::optional<std::string> text = m_mailFile.MessageText(m_mailFile.MessageAt(i));
        if (!text) {
            // The file no longer holds the message where it was: show nothing wrong, go on.
            GetPrompter().MessageBox(this, "Global Lock failed, cannot read message", "Error",
                                     BoxIcon::Stop, BoxButtons::Ok);
            replaced.push_back(i);
            continue;
        }
        if (ShowsDrafts()) {
            // A draft opens to be written on.
            OpenComposeWindow(new ComposeWindow(ParseDraft(*text)));
            replaced.push_back(i);
            continue;
        }
        auto* view = new MessageViewWindow;
        view->SetMessage(std::move(*text));
        view->SetNavigator(m_navigator, m_navigator->PlaceOf(i));
        const std::string subject = ReadableSubject(m_mailFile.MessageAt(i).Subject());
        if (!subject.empty()) {
            view->setWindowTitle(QString::fromStdString(subject) + " - Message View");
        }
        if (!TheApplication->MakeWindow(view)) {
            GetPrompter().MessageBox(this, "Cannot create view window", "Error",
                                     BoxIcon::Exclamation, BoxButtons::Ok);
            // The lines redrawn so far stay unselected.
            ReplaceLines(replaced);
            return;
        }
        replaced.push_back(i);
    }
    RedrawSelectedLines(selected);
}

void MailListWindow::CMMsgDelete() {
    const std::vector<size_t> selected = SelectionOrSay("Select a message to delete first");
    if (selected.empty()) {
        return;
    }
    for (size_t i : selected) {
        m_mailFile.MarkDeleted(i);
    }
    RedrawSelectedLines(selected);
    SetLastAction("Marked " + CountOf(selected.size(), "message") + " deleted");
    // On to the next message, as the user reads down the list (in the order it shows).
    std::optional<int> lastRow;
    for (size_t i : selected) {
        if (const std::optional<int> row = m_columns->RowOf(i);
            row && (!lastRow || *row > *lastRow)) {
            lastRow = row;
        }
    }
    if (lastRow && *lastRow + 1 < m_columns->rowCount()) {
        SelectLine(m_columns->MessageAt(*lastRow + 1));
    }
}

void MailListWindow::CMMsgUndelete() {
    const std::vector<size_t> selected = SelectionOrSay("Select a message to undelete first");
    if (selected.empty()) {
        return;
    }
    for (size_t i : selected) {
        m_mailFile.MarkUndeleted(i);
    }
    RedrawSelectedLines(selected);
    SetLastAction("Undeleted " + CountOf(selected.size(), "message"));
}

void MailListWindow::CMMsgMove() {
    TransferMessages(true);
}

void MailListWindow::CMMsgCopy() {
    TransferMessages(false);
}

void MailListWindow::TransferMessages(bool moving) {
    const std::vector<size_t> selected = SelectionOrSay("Select a message to move first");
    if (selected.empty()) {
        return;
    }
    // Messages are added at the end of the file, so choosing an existing one asks nothing.
    FileDialogRequest request;
    request.save = true;
    request.pathMustExist = true;
    request.title = moving ? "Move Messages To" : "Copy Messages To";
    request.initialDir = StartFolder(m_transferFolder, ProfileSettings::ReadSetting("MailDir"));
    const std::optional<std::string> chosen = AskMailFileName(request);
    if (!chosen) {
        return;
    }
    m_transferFolder = DirectoryOf(*chosen);
    AppendResult result;
    bool stopped = false;
    {
        Work work(*this);
        WaitCursor wait(GetPrompter());
        m_lockWaitFor = ShortName(*chosen);
        // All messages reach the target, synced, or none do; only then are moved ones marked.
        result = m_mailFile.AppendMessages(selected, *chosen);
        stopped = m_lockWaitStopped;
        m_lockWaitStopped = false;
        if (result.status == AppendResult::Status::Ok && moving) {
            for (size_t i : selected) {
                m_mailFile.MarkDeleted(i);
            }
            RedrawSelectedLines(selected);
        }
    }
    // Reading the texts marked unread messages read, also when copying.
    ShowTitle();
    if (stopped && result.status == AppendResult::Status::Locked) {
        SetLastAction(QString(moving ? "Move to %1 cancelled" : "Copy to %1 cancelled")
                          .arg(QString::fromStdString(*chosen)));
        return;
    }
    if (result.status != AppendResult::Status::Ok) {
        ReportAppendFailure(GetPrompter(), this, *chosen, result);
    }
    SetLastAction(QString(moving ? "Moved %1 to %2" : "Copied %1 to %2")
                      .arg(CountOf(selected.size(), "message"))
                      .arg(QString::fromStdString(*chosen)));
}

void MailListWindow::CMAbout() {
    TemplateDialog about(IDD_ABOUT, this);
    TheApplication->ExecDialog(about);
}

void MailListWindow::CMHelpIndex() {
    TheApplication->MakeWindow(new HelpWindow(HelpWindow::Page::Manual));
}

void MailListWindow::CMHelpKeyboard() {
    TheApplication->MakeWindow(new HelpWindow(HelpWindow::Page::Keyboard));
}

void MailListWindow::CMHelpCommands() {
    TheApplication->MakeWindow(new HelpWindow(HelpWindow::Page::Commands));
}

void MailListWindow::CMListPrint() {
    Work work(*this);
    PrintMailList(GetPrompter(), *m_model);
}

void MailListWindow::CMListPrintSetup() {
    PrinterSetup(this);
}

// Composing and the settings dialogs.

bool MailListWindow::OpenComposeWindow(ComposeWindow* window) {
    if (!TheApplication->MakeWindow(window)) {
        GetPrompter().MessageBox(this, "Cannot create send window", "Error", BoxIcon::Exclamation,
                                 BoxButtons::Ok);
        return false;
    }
    window->SetupWindow();
    return true;
}

void MailListWindow::CMMsgSend() {
    OpenComposeWindow(new ComposeWindow);
}

void MailListWindow::CMMsgReply() {
    const std::vector<size_t> selected = SelectionOrSay("Select a message to reply to first");
    for (size_t i : selected) {
        // Each reply keeps its own copy of what it needs of the record.
        if (!OpenComposeWindow(new ComposeWindow(m_mailFile.MessageAt(i), m_mailFile.Path()))) {
            return;
        }
    }
}

void MailListWindow::CMMsgReplyAll() {
    const std::vector<size_t> selected = SelectionOrSay("Select a message to reply to first");
    for (size_t i : selected) {
        if (!OpenComposeWindow(
                new ComposeWindow(m_mailFile.MessageAt(i), m_mailFile.Path(), ReplyTo::All))) {
            return;
        }
    }
}

void MailListWindow::CMMsgForward() {
    ForwardSelected(false);
}

void MailListWindow::CMMsgForwardAttach() {
    ForwardSelected(true);
}

void MailListWindow::ForwardSelected(bool asAttachment) {
    const std::vector<size_t> selected = SelectionOrSay("Select a message to forward first");
    for (size_t i : selected) {
        std::optional<std::string> text = m_mailFile.MessageText(m_mailFile.MessageAt(i));
        if (!text) {
            GetPrompter().MessageBox(this, "Global Lock failed, cannot read message", "Error",
                                     BoxIcon::Stop, BoxButtons::Ok);
            continue;
        }
        const auto made =
            asAttachment ? ComposeWindow::Made::ForwardAsAttachment : ComposeWindow::Made::Forward;
        if (!OpenComposeWindow(new ComposeWindow(made, std::move(*text)))) {
            break;
        }
    }
    RedrawSelectedLines(selected);
}

bool MailListWindow::ShowsDrafts() const {
    const std::string drafts = DraftStore::DraftsFile();
    return !drafts.empty() && !m_mailFile.Path().empty() &&
           ResolvedPath(m_mailFile.Path()) == ResolvedPath(drafts);
}

void MailListWindow::CMDirectories() {
    DirectoriesDialog dialog(this);
    TheApplication->ExecDialog(dialog);
    m_folders->SetFolder(ProfileSettings::ReadSetting("MailDir"), FolderPane::RecentFiles());
}

void MailListWindow::CMSending() {
    SendingDialog dialog(this);
    TheApplication->ExecDialog(dialog);
}

void MailListWindow::CMUserOptions() {
    UserOptionsDialog dialog(this);
    TheApplication->ExecDialog(dialog);
}

void MailListWindow::ShowQueueState() {
    const std::string queue = ProfileSettings::ReadSetting("MailQueue");
    const std::string text =
        queue.empty() ? std::string() : QueueStatusText(CountQueue(WithForwardSlashes(queue)));
    m_queueState->setText(QString::fromStdString(text));
}

void MailListWindow::CMMsgQueue() {
    QueueWindow window(this);
    TheApplication->ExecDialog(window);
    if (const auto& edit = window.Editing()) {
        auto* compose = new ComposeWindow;
        compose->toList = edit->draft.toList;
        compose->SetAttachments(edit->draft.attachments);
        compose->Buffer().SetSelection(0, compose->Buffer().Length());
        compose->Buffer().Insert(edit->draft.body);
        compose->Buffer().SetSelection(0, 0);
        compose->ShowRecipients();
        // The entry held in failed/ goes once the edited message is in the queue.
        compose->afterSent = [queue = edit->queue, number = edit->number] {
            DeleteEntry(queue, number, true);
        };
        if (!TheApplication->MakeWindow(compose)) {
            GetPrompter().MessageBox(this, "Cannot create send window", "Error",
                                     BoxIcon::Exclamation, BoxButtons::Ok);
        }
    }
    ShowQueueState();
}

}  // namespace tolva
