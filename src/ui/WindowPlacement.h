// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

class QWidget;

namespace tolva {

// Gives window the size, and withPosition also the place, that windows of its kind (its
// objectName) had when one was last closed, kept wholly within the screen.
void RestorePlacement(QWidget& window, bool withPosition);

// Remembers where window is, for the next window of its kind.
void RememberPlacement(const QWidget& window);

// rect moved (and if need be shrunk) to lie wholly within screen.
QRect WithinScreen(QRect rect, const QRect& screen);

}  // namespace tolva
