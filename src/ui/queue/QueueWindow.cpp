// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/queue/QueueWindow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "mime/MessageRendering.h"
#include "platform/File.h"
#include "platform/Prompter.h"
#include "queue/QueueEntry.h"
#include "settings/ProfileSettings.h"
#include "ui/MailApplication.h"
#include "ui/queue/QueueRun.h"

namespace tolva {

namespace {

// Column 0 of each row holds the entry number and which list it came from. Selected and Refresh
// use the pair to find the entry again after m_state is replaced.
constexpr int kNumberRole = Qt::UserRole;
constexpr int kFailedRole = Qt::UserRole + 1;

// For example, {"a@x", "b@y"} becomes "a@x, b@y".
QString Joined(const std::vector<std::string>& words) {
    QStringList list;
    for (const std::string& word : words) {
        list << QString::fromStdString(word);
    }
    return list.join(", ");
}

// In the transport's own words where it gave any: "550 5.1.1 no such user here".
QString Summary(const std::string& reason) {
    return QString::fromStdString(ReasonInBrief(reason));
}

}  // namespace

// Every button starts disabled through the first Refresh, because it calls ShowReason with nothing
// selected. The two-second timer then keeps the list following the runners.
QueueWindow::QueueWindow(QWidget* parent)
    : QDialog(parent),
      m_queue(WithForwardSlashes(ProfileSettings::ReadSetting("MailQueue"))),
      m_entries(new QTreeWidget),
      m_reason(new QPlainTextEdit),
      m_retry(new QPushButton("&Retry")),
      m_delete(new QPushButton("&Delete")),
      m_edit(new QPushButton("&Edit")) {
    setObjectName("TVqueuewin");
    setWindowTitle("Queue");
    m_entries->setObjectName("entries");
    m_entries->setHeaderLabels({"State", "To", "Subject", "Queued", "Reason"});
    m_entries->setRootIsDecorated(false);
    m_entries->setSelectionMode(QAbstractItemView::SingleSelection);
    m_reason->setObjectName("reason");
    m_reason->setReadOnly(true);
    // The reason pane is at most six text lines high.
    m_reason->setMaximumHeight(fontMetrics().height() * 6);
    auto* close = new QPushButton("&Close");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_retry);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_edit);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_entries, 1);
    layout->addWidget(m_reason);
    layout->addLayout(buttons);
    connect(m_retry, &QPushButton::clicked, this, &QueueWindow::Retry);
    connect(m_delete, &QPushButton::clicked, this, &QueueWindow::Delete);
    connect(m_edit, &QPushButton::clicked, this, &QueueWindow::Edit);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_entries, &QTreeWidget::itemSelectionChanged, this, &QueueWindow::ShowReason);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &QueueWindow::Refresh);
    timer->start(2000);
    resize(640, 360);
    Refresh();
}

void QueueWindow::Refresh() {
    // The selection is read before clear() deletes the rows. It is kept as a number and a flag
    // because the old m_state, and every pointer into it, is replaced below.
    const QueueItem* selected = Selected();
    const int64_t keepNumber = selected ? selected->number : -1;
    const bool keepFailed = selected && selected->failed;
    m_state = ReadQueueState(m_queue);
    m_entries->clear();
    // Waiting entries are listed first, then the failed ones.
    for (const std::vector<QueueItem>* items : {&m_state.waiting, &m_state.failed}) {
        for (const QueueItem& item : *items) {
            // A waiting entry that has a reason was already tried once, so it shows as "waiting to
            // try again".
            QString state = item.failed           ? "could not be sent"
                            : item.reason.empty() ? "waiting"
                                                  : "waiting to try again";
            auto* row = new QTreeWidgetItem(
                {state, Joined(item.recipients),
                 QString::fromStdString(DecodeHeaderText(item.subject)),
                 QDateTime::fromSecsSinceEpoch(item.queued).toString("yyyy-MM-dd hh:mm"),
                 Summary(item.reason)});
            row->setData(0, kNumberRole, QVariant::fromValue<qlonglong>(item.number));
            row->setData(0, kFailedRole, item.failed);
            m_entries->addTopLevelItem(row);
            // An entry is reselected only when both its number and its list match. An entry that
            // moved to failed/ in the meantime is therefore left unselected.
            if (item.number == keepNumber && item.failed == keepFailed) {
                row->setSelected(true);
            }
        }
    }
    // Also runs when no row was reselected, so the pane clears and the buttons turn off.
    ShowReason();
}

// Maps the selected row back to m_state through its stored number and list. Returns nullptr when
// no row is selected or the entry is no longer in m_state.
const QueueItem* QueueWindow::Selected() const {
    const QList<QTreeWidgetItem*> rows = m_entries->selectedItems();
    if (rows.isEmpty()) {
        return nullptr;
    }
    const int64_t number = rows.first()->data(0, kNumberRole).toLongLong();
    const bool failed = rows.first()->data(0, kFailedRole).toBool();
    for (const QueueItem& item : failed ? m_state.failed : m_state.waiting) {
        if (item.number == number) {
            return &item;
        }
    }
    return nullptr;
}

// Refreshes first, so the answer reflects the directories now. This also makes every pointer
// Selected returned earlier invalid.
const QueueItem* QueueWindow::Find(int64_t number, bool failed) {
    Refresh();
    for (const QueueItem& item : failed ? m_state.failed : m_state.waiting) {
        if (item.number == number) {
            return &item;
        }
    }
    return nullptr;
}

void QueueWindow::ShowReason() {
    const QueueItem* item = Selected();
    m_reason->setPlainText(item ? QString::fromStdString(item->reason) : QString());
    m_retry->setEnabled(item != nullptr);
    m_delete->setEnabled(item != nullptr);
    m_edit->setEnabled(item != nullptr);
}

void QueueWindow::Edit() {
    const QueueItem* item = Selected();
    if (item == nullptr) {
        return;
    }
    // Failed entries live in the failed/ subdirectory of the queue.
    const std::string where = item->failed ? m_queue + "/failed" : m_queue;
    std::string text;
    QueuedDraft draft;
    // When the message file cannot be read, draft stays default-constructed and the editable check
    // below judges it as it is.
    if (ReadQueueFile(EntryPath(where, item->number, ".txt"), text)) {
        draft = DraftOfQueuedMessage(text, item->recipients);
    }
    if (!draft.editable) {
        TheApplication->GetPrompter().MessageBox(
            this, "A message with attachments cannot be taken back for editing: Retry or Delete it",
            "Error", BoxIcon::Exclamation, BoxButtons::Ok);
        return;
    }
    // Only a waiting entry has to be held out of the runners' way. HoldEntry refuses while a
    // runner is delivering the entry. No box opens on the success path, so item is still valid
    // where it is used below.
    if (!item->failed &&
        !HoldEntry(m_queue, item->number,
                   "held for editing: it goes once the edited message is sent\n")) {
        TheApplication->GetPrompter().MessageBox(
            this, "The message cannot be taken back now: it is being delivered", "Error",
            BoxIcon::Exclamation, BoxButtons::Ok);
        Refresh();
        return;
    }
    // Closing with accept lets the caller read Editing() and open the compose window.
    m_editing = EditRequest{m_queue, item->number, std::move(draft)};
    accept();
}

void QueueWindow::Retry() {
    const QueueItem* item = Selected();
    if (item == nullptr) {
        return;
    }
    // The number is copied because the error box lets the timer refresh, which invalidates item.
    const int64_t number = item->number;
    if (!RetryEntry(m_queue, number, item->failed)) {
        TheApplication->GetPrompter().MessageBox(
            this,
            "The message cannot be put back into the queue now: it is being delivered, "
            "or another message has its number",
            "Error", BoxIcon::Exclamation, BoxButtons::Ok);
        return;
    }
    // Starts a runner pass and watches this one entry, whatever DeliverAfterSend says.
    StartQueueRun({static_cast<int32_t>(number)});
    Refresh();
}

void QueueWindow::Delete() {
    const QueueItem* item = Selected();
    if (item == nullptr) {
        return;
    }
    // Both values are copied before the question box, because a timer refresh while the box is
    // open replaces m_state and leaves item dangling.
    const int64_t number = item->number;
    const bool failed = item->failed;
    const std::string question = "Delete the message to " + Joined(item->recipients).toStdString() +
                                 "? It will not be sent.";
    // Cancel is the default, so pressing Enter does not delete the message.
    if (TheApplication->GetPrompter().MessageBoxCancelDefault(
            this, question, "Warning", BoxIcon::Question, BoxButtons::OkCancel) != BoxAnswer::Ok) {
        return;
    }
    // Sent or taken away while the box was open: nothing left to delete.
    if (Find(number, failed) == nullptr) {
        return;
    }
    // DeleteEntry can still refuse when a runner picked the entry up after Find looked.
    if (!DeleteEntry(m_queue, number, failed)) {
        TheApplication->GetPrompter().MessageBox(
            this, "The message cannot be deleted now: it is being delivered", "Error",
            BoxIcon::Exclamation, BoxButtons::Ok);
    }
    Refresh();
}

}  // namespace tolva
