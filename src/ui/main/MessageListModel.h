// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>

namespace tolva {

class MailFile;

// The message list: row i is the list line of message i of the mail file. Lines are made when
// they are drawn, so a file of any size lists at once.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // Row data beside the list line (Qt::DisplayRole, the stored bytes as formatted).
    enum Role {
        // The sender and subject columns as read: encoded words decoded, QStringList of two.
        ReadableColumnsRole = Qt::UserRole + 1,
    };

    explicit MessageListModel(const MailFile& mailFile, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes the mail file's messages anew; answers their count.
    size_t Refill();
    // Adds rows for the messages the mail file gained at its end.
    void TakeAddedLines();
    // Redraws rows first to last after their messages' marks changed, as one change.
    void LinesChanged(size_t first, size_t last);

  private:
    const MailFile& m_mailFile;
    size_t m_count = 0;
};

}  // namespace tolva
