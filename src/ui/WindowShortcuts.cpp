/*
 * Attaches shortcuts to a top-level window and routes some of them to handlers shared by the whole
 * program. The handlers are looked up when a key is pressed, so setHandlers may run before or
 * after install, and a later call also applies to windows already set up.
 */
#include "ui/WindowShortcuts.h"

#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace {
WindowShortcuts::Handlers& handlers() {
    static WindowShortcuts::Handlers h;
    return h;
}

constexpr const char* installedProperty = "_gf_window_shortcuts";

void addShortcut(QWidget* window, const QKeySequence& keys, std::function<void()> run) {
    // The window owns the shortcut and is also the context of the connection, so both end with it.
    auto* shortcut = new QShortcut(keys, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, std::move(run));
}
} // namespace

namespace WindowShortcuts {
void setHandlers(Handlers h) {
    handlers() = std::move(h);
}

void install(QWidget* window) {
    if (!window)
        return;
    // Any child widget leads to its top-level window, which carries the mark that keeps a second
    // call from adding the keys again.
    window = window->window();
    if (window->property(installedProperty).toBool())
        return;
    window->setProperty(installedProperty, true);
    QPointer<QWidget> target(window);
    addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_W), [target] {
        if (target)
            target->close();
    });
    addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_M), [target] {
        if (target)
            target->showMinimized();
    });
    addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_0), [] {
        if (handlers().openHome)
            handlers().openHome();
    });
    addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Comma), [] {
        if (handlers().openSettings)
            handlers().openSettings();
    });
    addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Q), [] {
        // Without a quit handler the key still ends the program, whereas missing Home and Settings
        // handlers leave their keys without effect.
        if (handlers().quit)
            handlers().quit();
        else
            QApplication::quit();
    });
}
} // namespace WindowShortcuts
