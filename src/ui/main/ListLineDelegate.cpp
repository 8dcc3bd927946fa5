// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/ListLineDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStringDecoder>
#include <optional>

#include "ui/dialogs/ResourceBuilder.h"
#include "ui/main/MessageListModel.h"

namespace tolva {

namespace {

// The length of the UTF-8 sequence that a lead byte starts, or 0 for any other byte.
int Utf8SequenceLength(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        return 2;
    }
    if (byte >= 0xE0 && byte <= 0xEF) {
        return 3;
    }
    if (byte >= 0xF0 && byte <= 0xF4) {
        return 4;
    }
    return 0;
}

std::optional<QString> DecodeUtf8(QByteArrayView bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? std::nullopt : std::optional<QString>(text);
}

// Where a UTF-8 character that the field's end cut short begins, or the field's size.
qsizetype StartOfCutCharacter(QByteArrayView field) {
    for (qsizetype start = field.size() - 1; start >= 0 && start >= field.size() - 3; --start) {
        const auto byte = static_cast<unsigned char>(field[start]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte: the lead is further back
        }
        const int length = Utf8SequenceLength(byte);
        return length > field.size() - start ? start : field.size();
    }
    return field.size();
}

}  // namespace

QString DecodeListField(QByteArrayView field) {
    // Fields are cut by bytes, which may split the last UTF-8 character: only that goes.
    if (std::optional<QString> text = DecodeUtf8(field.first(StartOfCutCharacter(field)))) {
        return *text;
    }
    return QString::fromLatin1(field);
}

QList<QByteArray> SplitListLine(const QByteArray& line, qsizetype columns) {
    QList<QByteArray> fields = line.split('\t');
    // A tab inside a header text must not push the fields after it out of their columns:
    // the surplus joins the last column, the subject.
    while (fields.size() > columns) {
        const QByteArray surplus = fields.takeLast();
        fields.last() += ' ' + surplus;
    }
    return fields;
}

QStringList ListLineFields(const QModelIndex& index, qsizetype columns) {
    QStringList fields;
    for (const QByteArray& field :
         SplitListLine(index.data(Qt::DisplayRole).toByteArray(), columns)) {
        fields << DecodeListField(field);
    }
    // The sender and subject are shown as read, decoded from the record, not from the line's
    // bytes: an encoded word cut by the line's column width could not be decoded.
    const QStringList readable = index.data(MessageListModel::ReadableColumnsRole).toStringList();
    if (readable.size() == 2 && fields.size() == 5) {
        fields[3] = readable[0];
        fields[4] = readable[1];
    }
    return fields;
}

std::array<int, 4> ListLineDelegate::TabStops(const QFont& font, int rows) {
    const DialogBaseUnits base = BaseUnitsOf(font);
    // Fonts narrower than the old 8-pixel system font would make h 1 and crowd the columns.
    const int h = std::max(2, base.width / 4);
    const int units[] = {10, 16, 40, 86};
    // What the number, marks and date columns must hold whole: the highest number (at least
    // three digits), either pair of marks, a date of 11 characters; and a gap after each.
    const QFontMetrics metrics(font);
    const int gap = metrics.horizontalAdvance(' ') * 2;
    const int digits = std::max(3, static_cast<int>(QString::number(rows).size()));
    const int needed[] = {
        metrics.horizontalAdvance(QString(digits, '0') + ':') + gap,
        std::max(metrics.horizontalAdvance("ND"), metrics.horizontalAdvance("YD")) + gap,
        metrics.horizontalAdvance("Wed, 28 May") + gap,
    };
    std::array<int, 4> stops{};
    int previousTemplateStop = 0;
    for (size_t i = 0; i < stops.size(); ++i) {
        const int templateStop = HorizontalDialogUnitsToPixels(units[i] * h, base);
        int width = templateStop - previousTemplateStop;
        if (i < std::size(needed)) {
            width = std::max(width, needed[i]);
        }
        stops[i] = (i == 0 ? 0 : stops[i - 1]) + width;
        previousTemplateStop = templateStop;
    }
    return stops;
}

namespace {

struct Cell {
    QRect rect;
    QString text;
};

// Where each field of a row goes and what of it is drawn.
QList<Cell> LayOut(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const std::array<int, 4> stops = ListLineDelegate::TabStops(
        option.font, index.model() != nullptr ? index.model()->rowCount() : 0);
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option) + 1;
    const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetrics metrics(option.font);
    const QStringList fields = ListLineFields(index, qsizetype(stops.size() + 1));
    QList<Cell> cells;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const int left = i == 0 ? 0 : stops[i - 1];
        const int right = i + 1 == fields.size() ? area.width() : stops[i] - margin;
        const QRect rect(area.left() + left, area.top(), std::max(0, right - left), area.height());
        const QString text = fields[i].trimmed();
        // The number, marks and date columns are made wide enough for their text.
        const bool elidable = i >= 3;
        cells.push_back(
            {rect, elidable ? metrics.elidedText(text, Qt::ElideRight, rect.width()) : text});
    }
    return cells;
}

}  // namespace

QStringList ListLineDelegate::ShownFields(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) {
    QStringList texts;
    for (const Cell& cell : LayOut(option, index)) {
        texts << cell.text;
    }
    return texts;
}

void ListLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    QStyle* style = background.widget ? background.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
        option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    for (const Cell& cell : LayOut(option, index)) {
        painter->drawText(cell.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          cell.text);
    }
    painter->restore();
}

}  // namespace tolva
