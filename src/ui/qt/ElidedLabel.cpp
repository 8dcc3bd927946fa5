// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace tolva {

// The Ignored horizontal policy lets the layout give the label less width than its text needs.
ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::SetText(const QString& text) {
    setText(text);
    setToolTip(text);
}

// A width of 0 keeps the layout from reserving room for the whole text; the QLabel height still
// fits one line.
QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    return {0, QLabel::sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // The text is cut to the current width on each paint, so text() keeps the whole string and a
    // resize shows more or less of it.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          shown, foregroundRole());
}

}  // namespace tolva
