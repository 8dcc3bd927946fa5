// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "outgoing/QueuedDraft.h"
#include "queue/QueueState.h"

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace tolva {

// "Queue": the messages waiting to be sent and those that could not be, with what the
// transport said, and Retry and Delete for the one selected. It follows the queue as it
// changes.
class QueueWindow : public QDialog {
    Q_OBJECT
  public:
    explicit QueueWindow(QWidget* parent);

    // Reads the queue again and shows it, keeping the selection where it can.
    void Refresh();
    void Retry();
    void Delete();
    // Takes the selected message back for editing: the window closes, and the caller opens a
    // compose window with EditRequest(). A waiting message is moved to failed/ first, out of
    // the runners' way; it goes once the edited message is queued.
    void Edit();

    struct EditRequest {
        std::string queue;
        int64_t number = 0;
        QueuedDraft draft;
    };
    const std::optional<EditRequest>& Editing() const { return m_editing; }

    QTreeWidget& Entries() const { return *m_entries; }
    QPlainTextEdit& Reason() const { return *m_reason; }

  private:
    // The selected entry; nullptr when none. Valid only until the next Refresh (the timer's
    // included, which runs while a box is open): keep its number across a box, never it.
    const QueueItem* Selected() const;
    // The entry of that number as the queue holds it now; nullptr when it is gone.
    const QueueItem* Find(int64_t number, bool failed);
    void ShowReason();

    std::string m_queue;
    QueueState m_state;
    QTreeWidget* m_entries;
    QPlainTextEdit* m_reason;
    QPushButton* m_retry;
    QPushButton* m_delete;
    QPushButton* m_edit;
    std::optional<EditRequest> m_editing;
};

}  // namespace tolva
