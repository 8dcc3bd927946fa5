/*
 * Draws one message-list line, given as tab-separated bytes, as up to five columns at fixed tab
 * stops that scale with the font. Each field is decoded leniently and elided to its cell. The item
 * background, selection and focus are left to the widget style.
 */
#include "ui/ListLineDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStringDecoder>

#include "ui/ResourceBuilder.h"

namespace tolva {

// Tries dropping 0 to 3 trailing bytes. For example, a field ending in the first two bytes of a
// three-byte character fails at cuts 0 and 1 and decodes at cut 2. Bad bytes elsewhere fail every
// cut and fall back to Latin-1. An empty field decodes at cut 0.
QString DecodeListField(QByteArrayView field) {
    // Fields are cut by bytes, which may split the last UTF-8 character.
    for (qsizetype cut = 0; cut <= 3 && cut <= field.size(); ++cut) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(field.first(field.size() - cut));
        if (!utf8.hasError()) {
            return text;
        }
    }
    return QString::fromLatin1(field);
}

std::array<int, 4> ListLineDelegate::TabStops(const QFont& font) {
    const DialogBaseUnits base = BaseUnitsOf(font);
    // Fonts narrower than the old 8-pixel system font would make h 1 and crowd the columns.
    const int h = std::max(2, base.width / 4);
    std::array<int, 4> stops{};
    const int units[] = {10, 16, 40, 86};
    for (size_t i = 0; i < stops.size(); ++i) {
        stops[i] = HorizontalDialogUnitsToPixels(units[i] * h, base);
    }
    return stops;
}

void ListLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The style draws the background, selection and focus without the text, which is drawn by
    // column below.
    background.text.clear();
    QStyle* style = background.widget ? background.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

    const QByteArray line = index.data(Qt::DisplayRole).toByteArray();
    const std::array<int, 4> stops = TabStops(option.font);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option) + 1;
    const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
    // Saved so the font and pen set here do not leak into the next item the view paints.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
        option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    QList<QByteArray> fields = line.split('\t');
    // A tab inside a header text must not push the fields after it out of their columns.
    while (fields.size() > qsizetype(stops.size() + 1)) {
        // Joins from the end. Seven fields become six, then five, so only the text before the last
        // stop takes the extra tabs.
        fields[fields.size() - 2] += ' ' + fields.takeLast();
    }
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const int left = i == 0 ? 0 : stops[i - 1];
        // Every cell but the last stops a margin short of the next stop. The last one runs to the
        // right edge of the area.
        const int right = i + 1 == fields.size() ? area.width() : stops[i] - margin;
        QRect cell(area.left() + left, area.top(), std::max(0, right - left), area.height());
        const QString text = painter->fontMetrics().elidedText(DecodeListField(fields[i]).trimmed(),
                                                               Qt::ElideRight, cell.width());
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    painter->restore();
}

}  // namespace tolva
