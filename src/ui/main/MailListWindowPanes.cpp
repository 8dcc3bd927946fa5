// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's panes: the mail files beside the list, the selected message below it.
#include <QAction>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <cstdlib>

#include "settings/OwnState.h"
#include "settings/ProfileSettings.h"
#include "settings/WindowState.h"
#include "ui/CommandIds.h"
#include "ui/main/FolderPane.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageColumnsModel.h"
#include "ui/view/MessageViewWindow.h"

namespace tolva {

namespace {

// Keys under which WindowState keeps the splitters' states and whether each pane is shown.
const char kPanesKey[] = "TVlistwin.panes";
const char kListAndPreviewKey[] = "TVlistwin.listandpreview";
const char kFoldersShownKey[] = "TVlistwin.folderpane";
const char kPreviewShownKey[] = "TVlistwin.previewpane";

// The menu item is found by the command id as its object name and is made checkable each time;
// when there is no such item nothing happens.
void Tick(QMainWindow& window, int id, bool ticked) {
    if (QAction* item = window.menuBar()->findChild<QAction*>(QString::number(id))) {
        item->setCheckable(true);
        item->setChecked(ticked);
    }
}

void RestoreSplitter(QSplitter& splitter, const char* key) {
    // Without a saved value the sizes set before stay.
    if (const std::optional<std::string> state = WindowState::ReadValue(key)) {
        splitter.restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*state)));
    }
}

// How long a previewed message waits to be marked read (the Preferences setting; 1 s by
// default); -1: never.
int PreviewReadDelayMs() {
    // "2.5" gives 2500 ms and "0" gives 0 ms. "-1" gives -1 (never); text that is not a number, or
    // more than 3600 seconds, gives the 1000 ms default.
    const std::string text = OwnState::Read(OwnState::kPreviewReadDelay);
    if (text.empty()) {
        return 1000;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || seconds > 3600) {
        return 1000;
    }
    return seconds < 0 ? -1 : static_cast<int>(seconds * 1000);
}

}  // namespace

// m_list and m_navigator must exist first; the list moves into the upper part of the vertical
// splitter.
void MailListWindow::SetUpPanes() {
    m_folders = new FolderPane;
    m_preview = new MessageViewWindow;
    m_preview->ShowAsPane();
    m_preview->setObjectName("preview");
    m_listAndPreview = new QSplitter(Qt::Vertical);
    m_listAndPreview->setObjectName("listandpreview");
    m_listAndPreview->addWidget(m_list);
    m_listAndPreview->addWidget(m_preview);
    // Neither the list nor the preview can be dragged away to nothing; only the View commands hide
    // panes.
    m_listAndPreview->setChildrenCollapsible(false);
    m_panes = new QSplitter(Qt::Horizontal);
    m_panes->setObjectName("panes");
    m_panes->addWidget(m_folders);
    m_panes->addWidget(m_listAndPreview);
    // When the window is resized the folder pane keeps its width and the list side takes the
    // change. The 260/1000 and 400/400 sizes hold only until a saved state replaces them.
    m_panes->setStretchFactor(0, 0);
    m_panes->setStretchFactor(1, 1);
    m_panes->setSizes({260, 1000});
    m_listAndPreview->setSizes({400, 400});
    RestoreSplitter(*m_panes, kPanesKey);
    RestoreSplitter(*m_listAndPreview, kListAndPreviewKey);
    setCentralWidget(m_panes);
    // With no saved value, both panes are shown.
    const bool folders = WindowState::ReadValue(kFoldersShownKey).value_or("1") == "1";
    const bool preview = WindowState::ReadValue(kPreviewShownKey).value_or("1") == "1";
    m_folders->setVisible(folders);
    m_preview->setVisible(preview);
    Tick(*this, CM_VIEWFOLDERS, folders);
    Tick(*this, CM_VIEWPREVIEW, preview);

    connect(m_folders, &FolderPane::OpenRequested, this, &MailListWindow::OpenFromPane);
    m_folders->SetFolder(ProfileSettings::ReadSetting("MailDir"), FolderPane::RecentFiles());
    // The preview follows the selection once the events of a move are through, so holding a
    // key down never waits for a message to be drawn.
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    // Single shot with no delay: all the selection signals of one event pass restart the same
    // timer, so the preview loads once.
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &MailListWindow::PreviewSelected);
    const auto follow = [this] { m_previewTimer->start(); };
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, follow);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, follow);
    // A view window that goes on to another message takes the list's selection with it.
    m_navigator->SetOnOpen([this](size_t index) { SelectLine(index); });
    // The navigator asks the window whether a command or long work is under way.
    m_navigator->SetBusy([this] { return IsBusy(); });
}

void MailListWindow::RememberPanes() {
    // Panes that cannot be remembered only start as they always did.
    (void)WindowState::WriteValue(kPanesKey, m_panes->saveState().toBase64().toStdString());
    (void)WindowState::WriteValue(kListAndPreviewKey,
                                  m_listAndPreview->saveState().toBase64().toStdString());
    (void)WindowState::WriteValue(kFoldersShownKey, m_folders->isHidden() ? "0" : "1");
    (void)WindowState::WriteValue(kPreviewShownKey, m_preview->isHidden() ? "0" : "1");
}

void MailListWindow::PreviewSelected() {
    // A hidden preview loads nothing; CMViewPreview loads the selection when it is shown again.
    if (m_preview->isHidden()) {
        return;
    }
    // Long work on the file under way: the preview waits until it is over.
    if (IsBusy()) {
        // Tries again every 50 ms until the window is no longer busy.
        m_previewTimer->start(50);
        return;
    }
    // Rows are counted across all ranges; row is only used when exactly one row is selected, and
    // then it is that row.
    long long rows = 0;
    int row = -1;
    for (const QItemSelectionRange& range : m_list->selectionModel()->selection()) {
        rows += range.height();
        row = range.top();
    }
    if (rows != 1 || row < 0 || row >= m_columns->rowCount()) {
        m_preview->ClearMessage();
        return;
    }
    const MessagePlace place = m_navigator->PlaceOf(m_columns->MessageAt(row));
    const std::optional<MessagePlace> shown = m_preview->Shown();
    // The same message in the same generation already shown is not loaded again, so its read delay
    // is not restarted.
    if (shown && shown->index == place.index && shown->generation == place.generation) {
        return;
    }
    m_preview->Preview(m_navigator, place, PreviewReadDelayMs());
}

void MailListWindow::ShowFolderCounts() {
    // Only once a file's records are there.
    if (m_folders != nullptr && m_mailFile.HasArray()) {
        m_folders->SetOpenFile(m_mailFile.Path(), m_mailFile.Count(), m_mailFile.UnreadCount());
    }
}

void MailListWindow::CMViewFolders() {
    // Toggles from the current state; the tick is set from the result.
    m_folders->setVisible(m_folders->isHidden());
    Tick(*this, CM_VIEWFOLDERS, !m_folders->isHidden());
}

void MailListWindow::CMViewPreview() {
    m_preview->setVisible(m_preview->isHidden());
    Tick(*this, CM_VIEWPREVIEW, !m_preview->isHidden());
    // Hiding drops the shown message; showing loads the selection at once.
    if (m_preview->isHidden()) {
        m_preview->ClearMessage();
    } else {
        PreviewSelected();
    }
}

}  // namespace tolva
