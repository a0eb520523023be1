/*
 * Centres a window in the free area of a screen and does nothing without a window or a screen.
 */
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void WindowPlacement::centreOnScreen(QWidget* window, QScreen* screen) {
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    const QRect area = screen->availableGeometry();
    const QPoint centred = area.center() - QPoint(window->width() / 2, window->height() / 2);
    // A window 1200 wide on an area 1000 wide starting at 0 would land at -101; the clamp makes
    // that 0.
    window->move(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
}
