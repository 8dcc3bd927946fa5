// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's list: columns, sorting, threads, the filter field, text search and the
// status bar.
#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QToolBar>
#include <filesystem>

#include "listing/MessageSearch.h"
#include "platform/Prompter.h"
#include "settings/WindowState.h"
#include "ui/CommandIds.h"
#include "ui/MailApplication.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageColumnsModel.h"
#include "ui/main/MessageListModel.h"
#include "ui/qt/ElidedLabel.h"

namespace tolva {

namespace {

// Keys under which WindowState keeps, between runs, the header's saved state as base64 text and
// the thread view as "1" or "0".
const char kColumnsKey[] = "TVlistwin.columns";
const char kThreadsKey[] = "TVlistwin.threads";

// The filter field gathers the texts it filters when it gets the focus, so the first keystroke
// is as quick as the others.
class FilterLineEdit : public QLineEdit {
  public:
    // The field keeps a reference to the columns model, so the model must live at least as long as
    // the field.
    explicit FilterLineEdit(MessageColumnsModel& columns) : m_columns(columns) {}

  protected:
    // The texts are prepared before the base handler runs, so the preparation has started by the
    // time the field shows its cursor and the first key arrives.
    void focusInEvent(QFocusEvent* event) override {
        m_columns.PrepareFilter();
        QLineEdit::focusInEvent(event);
    }

  private:
    MessageColumnsModel& m_columns;
};

}  // namespace

void MailListWindow::SetUpList() {
    // The view shows the columns model, not the file-order one: a view row maps to a message
    // number only through MessageAt, and a message number maps back through RowOf.
    m_list->setModel(m_columns);
    // No branches and no expanding by the tree itself: threads are drawn in the subject text, and
    // folding goes through eventFilter and FoldByKey.
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    // One height for all rows: the view then lays out any number of them at once.
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Shift and Ctrl clicks gather several messages for the commands that take a selection.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setTextElideMode(Qt::ElideRight);

    QHeaderView* header = m_list->header();
    // Columns can be dragged into another order; RememberListState saves that order with the
    // header's state.
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics metrics(m_list->font());
    // Each column gets two blanks' width plus 8 pixels of slack on top of its sample text.
    const int gap = metrics.horizontalAdvance("  ") + 8;
    // The sample fits six-digit message numbers.
    m_list->setColumnWidth(MessageColumnsModel::kNumber, metrics.horizontalAdvance("000000") + gap);
    m_list->setColumnWidth(MessageColumnsModel::kMarks, metrics.horizontalAdvance("Mark") + gap);
    // The sample has the shape of ShortDate's longest form, "d MMM yyyy".
    m_list->setColumnWidth(MessageColumnsModel::kDate,
                           metrics.horizontalAdvance("28 May 2024") + gap);
    m_list->setColumnWidth(MessageColumnsModel::kSender, metrics.averageCharWidth() * 25 + gap);
    // SizeText writes at most four digits before KB: 1048575 bytes rounds to "1024 KB", and
    // 1048576 switches to MB.
    m_list->setColumnWidth(MessageColumnsModel::kSize, metrics.horizontalAdvance("1000 KB") + gap);
    // The subject takes what the others leave.
    header->setSectionResizeMode(MessageColumnsModel::kSubject, QHeaderView::Stretch);
    // Number, ascending, is file order. setSortingEnabled then sorts by the indicator's column at
    // once, so the model starts arranged in file order.
    header->setSortIndicator(MessageColumnsModel::kNumber, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    m_list->setSortingEnabled(true);

    QToolBar* bar = addToolBar("Filter");
    bar->setObjectName("filterbar");
    bar->setMovable(false);
    m_filterField = new FilterLineEdit(*m_columns);
    m_filterField->setObjectName("filter");
    m_filterField->setPlaceholderText("Filter by sender or subject");
    m_filterField->setClearButtonEnabled(true);
    bar->addWidget(m_filterField);
    // Same as the List command: it searches for the filter field's text, or asks for one.
    bar->addAction("Search Message Text", this, [this] { CMListSearchText(); });
    // Typing asks a new question: a text search made before no longer answers it.
    connect(m_filterField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // SetFilter returns early on the same trimmed text, so typing a trailing blank does not
        // rearrange the rows; only ClearSearch may, when a search result was shown.
        m_columns->ClearSearch();
        m_columns->SetFilter(text.trimmed());
    });

    // The last action takes all the spare width and is elided; the counts sit at the right and
    // stay there.
    m_lastAction = new ElidedLabel;
    m_lastAction->setObjectName("lastaction");
    m_counts = new QLabel;
    m_counts->setObjectName("counts");
    statusBar()->addWidget(m_lastAction, 1);
    statusBar()->addPermanentWidget(m_counts);
    // The counts follow every change of the rows, their marks or the selection.
    connect(m_columns, &MessageColumnsModel::Rearranged, this, &MailListWindow::ShowCounts);
    connect(m_columns, &QAbstractItemModel::dataChanged, this, &MailListWindow::ShowCounts);
    // The model sends this instead of one dataChanged per row for ranges of 256 or more, so the
    // whole viewport is redrawn here.
    connect(m_columns, &MessageColumnsModel::ManyRowsChanged, this, [this] {
        m_list->viewport()->update();
        ShowCounts();
    });
    connect(m_columns, &QAbstractItemModel::rowsInserted, this, &MailListWindow::ShowCounts);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MailListWindow::ShowCounts);
    // New mail says so.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // The file-order model has one row per message. Rows 10 to 12 give "3 new
                // messages"; a single row gives "1 new message".
                SetLastAction(
                    QString("%1 new message%2").arg(last - first + 1).arg(last > first ? "s" : ""));
            });
    // The Threads menu item is found by its object name, the command id as a number; it is made
    // checkable so its tick can show the thread view. Without such an item nothing is done.
    if (QAction* threads = menuBar()->findChild<QAction*>(QString::number(CM_LISTTHREADS))) {
        threads->setCheckable(true);
    }
    m_list->installEventFilter(this);
    // Mouse presses reach the viewport, not the view, so the filter is set on both: keys on the
    // list, clicks on the viewport.
    m_list->viewport()->installEventFilter(this);
    ShowCounts();
}

bool MailListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only unmodified keys; a key FoldByKey does not take goes on to the list as usual.
        if (key->modifiers() == Qt::NoModifier && FoldByKey(key->key())) {
            return true;
        }
    }
    // Clicks matter only in thread view, where subjects carry fold marks.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress &&
        m_columns->Threaded()) {
        const auto* click = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(click->position().toPoint());
        if (index.isValid() && index.column() == MessageColumnsModel::kSubject &&
            click->button() == Qt::LeftButton) {
            // FoldMarkText is empty for rows without replies, so only rows with replies take a
            // click.
            const QString mark = m_columns->FoldMarkText(index.row());
            if (!mark.isEmpty()) {
                QFont font = m_list->font();
                // The mark's width depends on boldness, and the model draws unread rows bold, so
                // the font is matched to the row.
                font.setBold(!m_mailFile.MessageAt(m_columns->MessageAt(index.row())).isRead);
                // The text starts a small margin into the cell; a little slack around the mark.
                const int markEnd = m_list->visualRect(index).left() +
                                    QFontMetrics(font).horizontalAdvance(mark) + 10;
                if (click->position().x() <= markEnd) {
                    m_columns->SetCollapsed(index.row(), !m_columns->IsCollapsed(index.row()));
                    // Consumed, so the press does not also move the selection.
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Left and Right are always consumed in thread view, even when they change nothing; outside thread
// view and for other keys the answer is false and the list handles the key.
bool MailListWindow::FoldByKey(int key) {
    if (!m_columns->Threaded() || (key != Qt::Key_Left && key != Qt::Key_Right)) {
        return false;
    }
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid()) {
        return false;
    }
    const int row = current.row();
    // Replies follow their message directly in the arranged rows, so on an open thread with
    // replies row + 1 is the first reply.
    if (key == Qt::Key_Right) {
        if (m_columns->IsCollapsed(row)) {
            m_columns->SetCollapsed(row, false);
        } else if (m_columns->HasReplies(row) && row + 1 < m_columns->rowCount()) {
            SelectLine(m_columns->MessageAt(row + 1));  // on to the first reply
        }
        return true;
    }
    // On an open thread Left folds it; otherwise it goes to the nearest less deep row above, when
    // ParentRow finds one shown.
    if (m_columns->HasReplies(row) && !m_columns->IsCollapsed(row)) {
        m_columns->SetCollapsed(row, true);
    } else if (const std::optional<int> parent = m_columns->ParentRow(row)) {
        SelectLine(m_columns->MessageAt(*parent));  // back to the message it answers
    }
    return true;
}

void MailListWindow::FoldAll(bool collapse) {
    if (!m_columns->Threaded()) {
        SetLastAction("Threads are not shown (List / Threads)");
        return;
    }
    // The message read stays selected; folded away, its thread's first message takes over.
    const std::vector<size_t> selected = SelectedIndexes();
    // One selected message is the one kept; with none or many, the current row is.
    const QModelIndex current =
        selected.size() == 1 ? RowIndex(selected.front()) : m_list->currentIndex();
    std::optional<size_t> keep;
    if (current.isValid()) {
        int row = current.row();
        // Folding all leaves only thread tops in sight, so the kept message climbs to its top:
        // with depths 0, 1, 2 above it, a row at depth 2 ends at the depth 0 row.
        while (collapse && m_columns->ParentRow(row)) {
            row = *m_columns->ParentRow(row);
        }
        // Kept by message, not by row: CollapseAll and ExpandAll renumber the rows.
        keep = m_columns->MessageAt(row);
    }
    {
        // Scoped so the wait cursor ends before the selection is restored.
        WaitCursor wait(GetPrompter());
        if (collapse) {
            m_columns->CollapseAll();
        } else {
            m_columns->ExpandAll();
        }
    }
    if (keep) {
        if (const QModelIndex row = RowIndex(*keep); row.isValid()) {
            // Folding always moves the selection to the thread's top. Unfolding leaves a selection
            // that already holds the kept row alone, so a selection of many rows survives.
            if (collapse || !m_list->selectionModel()->isSelected(row)) {
                SelectLine(*keep);
            }
            m_list->scrollTo(row);
        }
    }
}

void MailListWindow::CMExpandAll() {
    FoldAll(false);
}

void MailListWindow::CMCollapseAll() {
    FoldAll(true);
}

void MailListWindow::RestoreListState() {
    QHeaderView* header = m_list->header();
    if (const std::optional<std::string> state = WindowState::ReadValue(kColumnsKey)) {
        // The saved state is base64 text.
        header->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*state)));
        // The saved state carries its own resize modes; the subject is set back to take whatever
        // width the other columns leave.
        header->setSectionResizeMode(MessageColumnsModel::kSubject, QHeaderView::Stretch);
        // Restoring the indicator does not sort the model, so the saved sort is applied here.
        m_list->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
    // An absent value or "0" leaves the thread view off.
    if (WindowState::ReadValue(kThreadsKey) == "1") {
        m_columns->SetThreaded(true);
        if (QAction* threads = menuBar()->findChild<QAction*>(QString::number(CM_LISTTHREADS))) {
            threads->setChecked(true);
        }
    }
}

void MailListWindow::RememberListState() {
    // Not being able to write the file only means the list starts as it always did.
    (void)WindowState::WriteValue(kColumnsKey,
                                  m_list->header()->saveState().toBase64().toStdString());
    (void)WindowState::WriteValue(kThreadsKey, m_columns->Threaded() ? "1" : "0");
    // The panes are kept under their own keys in RememberPanes.
    RememberPanes();
}

void MailListWindow::SetLastAction(const QString& text) {
    m_lastAction->SetText(text);
}

QString CountOf(qsizetype count, const char* thing) {
    // Only a count of exactly 1 drops the "s": 0 gives "0 messages".
    return QString("%1 %2%3").arg(count).arg(thing).arg(count == 1 ? "" : "s");
}

void MailListWindow::ShowCounts() {
    // Does nothing until SetUpList has made the label; the model's signals can come earlier.
    if (m_counts == nullptr) {
        return;
    }
    size_t deleted = 0;
    const size_t count = m_mailFile.Count();
    // Deleted messages are counted afresh on every call, a pass over the whole file.
    for (size_t i = 0; i < count; ++i) {
        deleted += m_mailFile.MessageAt(i).isDeleted ? 1 : 0;
    }
    long long selected = 0;
    // With whole rows selected, each range's height is its number of rows.
    for (const QItemSelectionRange& range : m_list->selectionModel()->selection()) {
        selected += range.height();
    }
    QString text = QString("%1 messages, %2 unread, %3 deleted, %4 selected")
                       .arg(count)
                       .arg(m_mailFile.UnreadCount())
                       .arg(deleted)
                       .arg(selected);
    // Only when the filter, a search or folded threads hide rows: 500 messages with 20 rows
    // showing adds ", 20 shown".
    if (static_cast<size_t>(m_columns->rowCount()) != count) {
        text += QString(", %1 shown").arg(m_columns->rowCount());
    }
    m_counts->setText(text);
}

void MailListWindow::CMListThreads() {
    const bool threaded = !m_columns->Threaded();
    {
        // The first thread view reads the reference fields of every message.
        WaitCursor wait(GetPrompter());
        // The progress callback always answers true, so reading the thread fields cannot be
        // stopped.
        m_columns->SetThreaded(threaded, [this](size_t done, size_t total) {
            GetPrompter().Progress(static_cast<long long>(done), static_cast<long long>(total));
            return true;
        });
    }
    // The tick follows the state just set.
    if (QAction* threads = menuBar()->findChild<QAction*>(QString::number(CM_LISTTHREADS))) {
        threads->setChecked(threaded);
    }
    SetLastAction(threaded ? "Threads shown" : "Threads no longer shown");
}

void MailListWindow::CMListFilter() {
    // The focus starts FilterLineEdit's preparation; selecting all lets the first key replace the
    // old filter.
    m_filterField->setFocus();
    m_filterField->selectAll();
}

void MailListWindow::CMListShowAll() {
    // Clearing a non-empty field sends textChanged, which clears the filter and the search. The
    // search is cleared here as well because an empty field sends no textChanged.
    m_filterField->clear();
    m_columns->ClearSearch();
    SetLastAction({});  // what the search found no longer stands
}

void MailListWindow::CMListSearchText() {
    // Nothing to search without records or with no messages.
    if (!m_mailFile.HasArray() || m_mailFile.Count() == 0) {
        return;
    }
    // The filter field's text is searched when there is any; otherwise it is asked for.
    QString text = m_filterField->text().trimmed();
    if (text.isEmpty()) {
        bool ok = false;
        text = QInputDialog::getText(this, "Search Message Text",
                                     "Find messages whose text holds:", QLineEdit::Normal, {}, &ok)
                   .trimmed();
        if (!ok || text.isEmpty()) {
            return;
        }
        // Setting the text also makes it the sender and subject filter through textChanged;
        // Arranged shows a message that matches either, which the message below reports.
        m_filterField->setText(text);
    }
    BodySearchResult result;
    {
        // Mail that arrives meanwhile waits: the records stay as the search reads them.
        QScopedValueRollback<bool> busy(m_checkingForMail, true);
        WaitCursor wait(GetPrompter());
        GetPrompter().ProgressText(
            "Searching " + std::filesystem::path(m_mailFile.Path()).filename().string(),
            "messages");
        // ProgressOrStop lets the user stop the search; the result is then incomplete.
        result = SearchBodies(m_mailFile, text.toStdString(), [this](size_t done, size_t total) {
            return GetPrompter().ProgressOrStop(static_cast<long long>(done),
                                                static_cast<long long>(total));
        });
    }
    // Neither a failed read nor a stopped search changes the rows shown.
    if (result.readFailed) {
        SetLastAction("The mail file changed since it was read: open it again to search it");
        return;
    }
    if (!result.complete) {
        SetLastAction("Search stopped");
        return;
    }
    m_columns->SetSearchResult(std::move(result.found));
    // Counts the rows shown, so found messages hidden inside folded threads are left out.
    const int found = m_columns->rowCount();
    SetLastAction(QString("%1 message%2 with \"%3\" in the text, sender or subject")
                      .arg(found)
                      .arg(found == 1 ? "" : "s")
                      .arg(text));
}

}  // namespace tolva
