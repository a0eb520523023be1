#pragma once

#include <functional>

class QWidget;

// The keys every window of the program answers, menu bar or not: Ctrl+W closes the window, Ctrl+M
// minimises it, Ctrl+0 opens Home, Ctrl+, opens Settings and Ctrl+Q quits. Windows without the menu
// bar (onboarding, the chat, the editor) install them with one call; what Home, Settings and Quit do
// is set once by the application.
namespace WindowShortcuts {
struct Handlers {
    std::function<void()> openSettings;
    std::function<void()> quit;
    std::function<void()> openHome;
};
void setHandlers(Handlers handlers);
// Adds the five keys to window (its top-level window is what Ctrl+W closes). Safe to call twice.
void install(QWidget* window);
} // namespace WindowShortcuts
