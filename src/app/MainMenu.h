#pragma once

class AppDelegate;
class QMainWindow;
class QMenuBar;
class QWidget;

// The menu bar of every regular window: application, Edit, Window and Help menus with the usual
// Ctrl shortcuts. Linux has no shared menu bar, so each window gets its own copy from here.
namespace MainMenu {
// A new menu bar for window (owned by it); window is what Close and Minimize act on.
QMenuBar* create(AppDelegate& delegate, QWidget* window);
void install(AppDelegate& delegate, QMainWindow* window);
} // namespace MainMenu
