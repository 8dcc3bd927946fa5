// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's list: columns, sorting, threads, the filter field, text search and the
// status bar.
#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QToolBar>

#include "listing/MessageSearch.h"
#include "settings/WindowState.h"
#include "ui/CommandIds.h"
#include "ui/main/MailListWindow.h"
#include "ui/main/MessageColumnsModel.h"
#include "ui/main/MessageListModel.h"
#include "ui/qt/ElidedLabel.h"

namespace tolva {

namespace {

const char kColumnsKey[] = "TVlistwin.columns";
const char kThreadsKey[] = "TVlistwin.threads";

// The filter field gathers the texts it filters when it gets the focus, so the first keystroke
// is as quick as the others.
class FilterLineEdit : public QLineEdit {
  public:
    explicit FilterLineEdit(MessageColumnsModel& columns) : m_columns(columns) {}

  protected:
    void focusInEvent(QFocusEvent* event) override {
        m_columns.PrepareFilter();
        QLineEdit::focusInEvent(event);
    }

  private:
    MessageColumnsModel& m_columns;
};

}  // namespace

void MailListWindow::SetUpList() {
    m_list->setModel(m_columns);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    // One height for all rows: the view then lays out any number of them at once.
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setTextElideMode(Qt::ElideRight);

    QHeaderView* header = m_list->header();
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics metrics(m_list->font());
    const int gap = metrics.horizontalAdvance("  ") + 8;
    m_list->setColumnWidth(MessageColumnsModel::kNumber, metrics.horizontalAdvance("000000") + gap);
    m_list->setColumnWidth(MessageColumnsModel::kMarks, metrics.horizontalAdvance("Mark") + gap);
    m_list->setColumnWidth(MessageColumnsModel::kDate,
                           metrics.horizontalAdvance("28 May 2024") + gap);
    m_list->setColumnWidth(MessageColumnsModel::kSender, metrics.averageCharWidth() * 25 + gap);
    m_list->setColumnWidth(MessageColumnsModel::kSize, metrics.horizontalAdvance("1000 KB") + gap);
    // The subject takes what the others leave.
    header->setSectionResizeMode(MessageColumnsModel::kSubject, QHeaderView::Stretch);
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
    bar->addAction("Search Message Text", this, [this] { CMListSearchText(); });
    // Typing asks a new question: a text search made before no longer answers it.
    connect(m_filterField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_columns->ClearSearch();
        m_columns->SetFilter(text.trimmed());
    });

    m_lastAction = new ElidedLabel;
    m_lastAction->setObjectName("lastaction");
    m_counts = new QLabel;
    m_counts->setObjectName("counts");
    statusBar()->addWidget(m_lastAction, 1);
    statusBar()->addPermanentWidget(m_counts);
    connect(m_columns, &MessageColumnsModel::Rearranged, this, &MailListWindow::ShowCounts);
    connect(m_columns, &QAbstractItemModel::dataChanged, this, &MailListWindow::ShowCounts);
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
                SetLastAction(
                    QString("%1 new message%2").arg(last - first + 1).arg(last > first ? "s" : ""));
            });
    if (QAction* threads = menuBar()->findChild<QAction*>(QString::number(CM_LISTTHREADS))) {
        threads->setCheckable(true);
    }
    ShowCounts();
}

void MailListWindow::RestoreListState() {
    QHeaderView* header = m_list->header();
    if (const std::optional<std::string> state = WindowState::ReadValue(kColumnsKey)) {
        header->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*state)));
        header->setSectionResizeMode(MessageColumnsModel::kSubject, QHeaderView::Stretch);
        m_list->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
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
}

void MailListWindow::SetLastAction(const QString& text) {
    m_lastAction->SetText(text);
}

QString CountOf(qsizetype count, const char* thing) {
    return QString("%1 %2%3").arg(count).arg(thing).arg(count == 1 ? "" : "s");
}

void MailListWindow::ShowCounts() {
    if (m_counts == nullptr) {
        return;
    }
    size_t deleted = 0;
    const size_t count = m_mailFile.Count();
    for (size_t i = 0; i < count; ++i) {
        deleted += m_mailFile.MessageAt(i).isDeleted ? 1 : 0;
    }
    long long selected = 0;
    for (const QItemSelectionRange& range : m_list->selectionModel()->selection()) {
        selected += range.height();
    }
    QString text = QString("%1 messages, %2 unread, %3 deleted, %4 selected")
                       .arg(count)
                       .arg(m_mailFile.UnreadCount())
                       .arg(deleted)
                       .arg(selected);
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
        m_columns->SetThreaded(threaded, [this](size_t done, size_t total) {
            GetPrompter().Progress(static_cast<long long>(done), static_cast<long long>(total));
            return true;
        });
    }
    if (QAction* threads = menuBar()->findChild<QAction*>(QString::number(CM_LISTTHREADS))) {
        threads->setChecked(threaded);
    }
    SetLastAction(threaded ? "Threads shown" : "Threads no longer shown");
}

void MailListWindow::CMListFilter() {
    m_filterField->setFocus();
    m_filterField->selectAll();
}

void MailListWindow::CMListShowAll() {
    m_filterField->clear();
    m_columns->ClearSearch();
}

void MailListWindow::CMListSearchText() {
    if (!m_mailFile.HasArray() || m_mailFile.Count() == 0) {
        return;
    }
    QString text = m_filterField->text().trimmed();
    if (text.isEmpty()) {
        bool ok = false;
        text = QInputDialog::getText(this, "Search Message Text",
                                     "Find messages whose text holds:", QLineEdit::Normal, {}, &ok)
                   .trimmed();
        if (!ok || text.isEmpty()) {
            return;
        }
        m_filterField->setText(text);
    }
    BodySearchResult result;
    {
        // Mail that arrives meanwhile waits: the records stay as the search reads them.
        QScopedValueRollback<bool> busy(m_checkingForMail, true);
        WaitCursor wait(GetPrompter());
        result = SearchBodies(m_mailFile, text.toStdString(), [this](size_t done, size_t total) {
            return GetPrompter().ProgressOrStop(static_cast<long long>(done),
                                                static_cast<long long>(total));
        });
    }
    if (result.readFailed) {
        SetLastAction("The mail file changed since it was read: open it again to search it");
        return;
    }
    if (!result.complete) {
        SetLastAction("Search stopped");
        return;
    }
    m_columns->SetSearchResult(std::move(result.found));
    const int found = m_columns->rowCount();
    SetLastAction(QString("%1 message%2 with \"%3\" in the text, sender or subject")
                      .arg(found)
                      .arg(found == 1 ? "" : "s")
                      .arg(text));
}

}  // namespace tolva
