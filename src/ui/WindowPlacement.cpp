// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "settings/WindowState.h"

namespace tolva {

QRect WithinScreen(QRect rect, const QRect& screen) {
    rect.setWidth(std::min(rect.width(), screen.width()));
    rect.setHeight(std::min(rect.height(), screen.height()));
    // The upper bound keeps the right edge on screen. For a screen spanning 0..1919 and a width of
    // 800, left may be at most 1120, so a left of 1500 becomes 1120. The width was cut to the
    // screen just before this, so the upper bound never falls below the lower one.
    rect.moveLeft(std::clamp(rect.left(), screen.left(), screen.right() - rect.width() + 1));
    rect.moveTop(std::clamp(rect.top(), screen.top(), screen.bottom() - rect.height() + 1));
    return rect;
}

void RestorePlacement(QWidget& window, bool withPosition) {
    QRect rect = window.geometry();
    const std::optional<WindowPlace> place = WindowState::Read(window.objectName().toStdString());
    if (place) {
        rect = QRect(place->x, place->y, place->width, place->height);
    }
    // The screen under the rectangle's centre is used, falling back to the primary screen when
    // that centre lies off every screen.
    const QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        rect = WithinScreen(rect, screen->availableGeometry());
    }
    // Without a stored place, or when the position is not wanted, only the size is applied and the
    // stored maximized flag is ignored.
    if (!place || !withPosition) {
        window.resize(rect.size());
        return;
    }
    window.setGeometry(rect);
    if (place->maximized) {
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
}

void RememberPlacement(const QWidget& window) {
    // normalGeometry is the unmaximized rectangle, so a maximized window stores its restore size
    // together with the maximized flag. When normalGeometry is invalid, geometry is used instead.
    const QRect rect =
        window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    WindowState::Write(window.objectName().toStdString(), {.x = rect.x(),
                                                           .y = rect.y(),
                                                           .width = rect.width(),
                                                           .height = rect.height(),
                                                           .maximized = window.isMaximized()});
}

}  // namespace tolva
