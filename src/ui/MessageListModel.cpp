/*
 * A list model over a mail file that yields one display line per message. The line is built as
 * bytes only when the view asks for it. The row count is kept apart from the file and changes only
 * when Refill resets the model.
 */
#include "ui/MessageListModel.h"

#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"

namespace tolva {

MessageListModel::MessageListModel(const MailFile& mailFile, QObject* parent)
    : QAbstractListModel(parent), m_mailFile(mailFile) {}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    // m_count is the cached count, not the file's live count.
    return parent.isValid() ? 0 : static_cast<int>(m_count);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() ||
        static_cast<size_t>(index.row()) >= m_count) {
        return {};
    }
    const size_t row = static_cast<size_t>(index.row());
    // Bytes, not text; the list delegate decodes them.
    return QByteArray::fromStdString(FormatListLine(m_mailFile.MessageAt(row), row));
}

size_t MessageListModel::Refill() {
    beginResetModel();
    m_count = m_mailFile.Count();
    endResetModel();
    return m_count;
}

void MessageListModel::LineChanged(size_t row) {
    // Repaints just that one row without resetting the model.
    const QModelIndex changed = index(static_cast<int>(row));
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

}  // namespace tolva
