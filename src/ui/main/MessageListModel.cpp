// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/MessageListModel.h"

#include "mailstore/ListLine.h"
#include "mailstore/MailFile.h"
#include "mime/ReadableHeader.h"
#include "ui/qt/TextCodec.h"

namespace tolva {

MessageListModel::MessageListModel(const MailFile& mailFile, QObject* parent)
    : QAbstractListModel(parent), m_mailFile(mailFile) {}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_count);
}

namespace {

// A column of a list line as read: cut after width characters and padded to width, as the
// stored bytes are in the line.
QString Column(const std::string& text, qsizetype width) {
    QString column = BytesToQString(text);
    if (column.size() > width) {
        // Never half a surrogate pair.
        column.truncate(column.at(width - 1).isHighSurrogate() ? width - 1 : width);
    }
    column.replace(QChar(u'\t'), QChar(u' '));  // a tab in a header stays in its column
    return column.leftJustified(width, ' ');
}

}  // namespace

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // Rows the document no longer has (it changed, the list is not yet filled anew) are empty.
    if (!index.isValid() || static_cast<size_t>(index.row()) >= m_count ||
        static_cast<size_t>(index.row()) >= m_mailFile.Count()) {
        return {};
    }
    const size_t row = static_cast<size_t>(index.row());
    const MailMsg& msg = m_mailFile.MessageAt(row);
    switch (role) {
        case Qt::DisplayRole:
            return QByteArray::fromStdString(FormatListLine(msg, row));
        case ReadableColumnsRole:
            // Decoded here, as the line is drawn: the scan and the records keep the bytes.
            return QStringList{Column(ReadableDisplayName(msg.From()), 25),
                               Column(ReadableSubject(msg.Subject()), 40)};
        case Qt::ToolTipRole:
            // The whole date and subject, which the columns may cut.
            return BytesToQString(SkipBlanks(msg.Date())) + '\n' +
                   QString::fromStdString(ReadableSubject(msg.Subject()));
        default:
            return {};
    }
}

size_t MessageListModel::Refill() {
    beginResetModel();
    m_count = m_mailFile.Count();
    endResetModel();
    return m_count;
}

void MessageListModel::TakeAddedLines() {
    const size_t count = m_mailFile.Count();
    if (count <= m_count) {
        return;
    }
    beginInsertRows(QModelIndex(), static_cast<int>(m_count), static_cast<int>(count - 1));
    m_count = count;
    endInsertRows();
}

void MessageListModel::LinesChanged(size_t first, size_t last) {
    emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)),
                     {Qt::DisplayRole});
}

}  // namespace tolva
