// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>
#include <array>

namespace tolva {

// Draws a message list line: its tab-separated fields at the list's four tab stops.
class ListLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The four tab stops of the list in pixels for a font: at 10h, 16h, 40h and 86h dialog
    // units, h being a quarter of the font's average character width; the number, mark and
    // date columns wider where their longest text in a list of rows lines needs it.
    static std::array<int, 4> TabStops(const QFont& font, int rows = 0);

    // The texts of a row's fields as drawn: only a sender or subject too long for its column
    // is elided.
    static QStringList ShownFields(const QStyleOptionViewItem& option, const QModelIndex& index);
};

// A field of a list line for display: UTF-8 where valid (a character cut at the field's end
// is dropped), else Latin-1.
QString DecodeListField(QByteArrayView field);

// The fields of a list line for that many columns; tabs inside the last field (a subject
// holding a tab) are shown as blanks.
QList<QByteArray> SplitListLine(const QByteArray& line, qsizetype columns);

// The fields of a list row as shown: those of its line decoded, the sender and subject as read
// (MessageListModel::ReadableColumnsRole) when the model gives them.
QStringList ListLineFields(const QModelIndex& index, qsizetype columns = 5);

}  // namespace tolva
