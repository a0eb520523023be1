#pragma once

#include <QList>

class AppDelegate;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

// The menu bar of every regular window: application, Edit, Window and Help menus with the usual
// Ctrl shortcuts. Linux has no shared menu bar, so each window gets its own copy from here.
namespace MainMenu {
// A new menu bar for window (owned by it); window is what Close and Minimize act on.
QMenuBar* create(AppDelegate& delegate, QWidget* window);
void install(AppDelegate& delegate, QMainWindow* window);
// The program's ordinary windows that are open (minimised ones included), by title.
QList<QWidget*> openWindows();
// Replaces the list of open windows at the end of a Window menu; choosing one brings it forward.
void listOpenWindows(QMenu* windowMenu);
} // namespace MainMenu
