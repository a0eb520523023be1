/*
 * Builds a window's menu bar and acts on its entries, which reach the application delegate, the
 * widget with the keyboard focus or the active window. One helper makes the fixed entries and ties
 * their handlers to the bar, so the connections end with it. Delegate and window are held through
 * guarded pointers, and a handler that finds its target gone does nothing or falls back. The list
 * of open windows is rebuilt from the live top-level widgets whenever the Window menu is about to
 * show, with a dynamic property marking the entries that a rebuild may remove.
 */
#include "app/MainMenu.h"

#include "app/AppDelegate.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <algorithm>

namespace {
// The standard editing commands go to whichever widget has the keyboard, as its own slots.
void sendToFocus(const char* slot) {
    // Null when no widget of this program has the focus; the command is then dropped.
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    // The lookup needs a full signature while the call below takes the bare name: "copy" is looked
    // up as "copy()". A widget without that slot, such as a plain button, is left alone instead of
    // drawing a warning from Qt.
    const QMetaObject* meta = focus->metaObject();
    if (meta->indexOfMethod(QMetaObject::normalizedSignature(QByteArray(QByteArray(slot) + "()").constData())) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

// The handler lives as long as context, which is the menu bar in the calls below. An empty key
// sequence leaves the entry without a shortcut.
QAction* add(QMenu* menu, const QString& title, const QKeySequence& keys, QObject* context,
             std::function<void()> handler) {
    QAction* action = menu->addAction(title);
    if (!keys.isEmpty())
        action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, context, std::move(handler));
    return action;
}
// Marks the entries that listOpenWindows added, so that a rebuild leaves the fixed ones such as
// Close and Library in place.
constexpr const char* openWindowEntry = "_gf_open_window_entry";

void bringForward(QWidget* window) {
    // Clearing just the minimised bit keeps the others, so a window that was maximised before
    // comes back maximised.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // Raising changes the stacking order; the keyboard has to be asked for separately.
    window->activateWindow();
}
} // namespace

namespace MainMenu {
QList<QWidget*> openWindows() {
    QList<QWidget*> windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Ordinary windows only: the status HUD, overlays, menus and sheets are no windows to pick.
        const Qt::WindowType type = top->windowType();
        // A dialog counts only when it has no parent; one that belongs to another window is
        // reached through that window.
        const bool ordinary = type == Qt::Window || (type == Qt::Dialog && !top->parentWidget());
        // Qt still calls a minimised window visible, so those stay in the list. A window without a
        // title would give a blank entry and is left out.
        if (ordinary && top->isVisible() && !top->windowTitle().isEmpty())
            windows << top;
    }
    // Stable, so windows with equal titles keep the order in which Qt returned them.
    std::stable_sort(windows.begin(), windows.end(), [](QWidget* a, QWidget* b) {
        return QString::localeAwareCompare(a->windowTitle(), b->windowTitle()) < 0;
    });
    return windows;
}

void listOpenWindows(QMenu* windowMenu) {
    // The loop runs over a copy of the action list, so removing entries from the menu does not
    // disturb it.
    for (QAction* action : windowMenu->actions()) {
        if (action->property(openWindowEntry).toBool()) {
            windowMenu->removeAction(action);
            action->deleteLater();
        }
    }
    const QList<QWidget*> windows = openWindows();
    if (windows.isEmpty())
        return;
    // The separator carries the mark too, or one more would stay behind each time the menu opens.
    // With no windows to list, none is added.
    QAction* separator = windowMenu->addSeparator();
    separator->setProperty(openWindowEntry, true);
    for (QWidget* window : windows) {
        QAction* action = windowMenu->addAction(window->windowTitle());
        action->setProperty(openWindowEntry, true);
        // Only the window in front carries a mark: the style draws an empty box beside every checkable
        // entry, which would read as a row of switches.
        const bool front = window == QApplication::activeWindow();
        action->setCheckable(front);
        action->setChecked(front);
        // A listed window can be closed and deleted before its entry is chosen.
        QPointer<QWidget> target(window);
        QObject::connect(action, &QAction::triggered, windowMenu, [target] {
            if (target)
                bringForward(target);
        });
    }
}

QMenuBar* create(AppDelegate& delegate, QWidget* window) {
    auto* bar = new QMenuBar(window);
    QPointer<AppDelegate> d(&delegate);
    QPointer<QWidget> w(window);

    QMenu* app = bar->addMenu(QStringLiteral("Glintframe"));
    add(app, QStringLiteral("About Glintframe"), {}, bar, [d] {
        if (d)
            d->showAbout();
    });
    app->addSeparator();
    add(app, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), bar, [d] {
        if (d)
            d->openSettingsFromMenu();
    });
    app->addSeparator();
    add(app, QStringLiteral("Hide Glintframe"), QKeySequence(Qt::CTRL | Qt::Key_H), bar, [] {
        // Menus, tool tips and the HUD are no windows to hide; the type is compared whole, since the
        // popup type's bits include the plain window bit.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = top->windowType();
            // Minimised rather than hidden, so openWindows still lists these windows and
            // bringForward can restore them. Dialogs with a parent are included here, unlike in
            // that list.
            if (top->isVisible() && (type == Qt::Window || type == Qt::Dialog))
                top->showMinimized();
        }
    });
    app->addSeparator();
    add(app, QStringLiteral("Quit Glintframe"), QKeySequence(Qt::CTRL | Qt::Key_Q), bar, [d] {
        if (d)
            d->terminate();
        else
            QApplication::quit();
    });

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    // The names passed are slots that Qt's own text widgets share, so one handler serves line
    // edits and larger editors alike.
    add(edit, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), bar, [] { sendToFocus("undo"); });
    add(edit, QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), bar, [] { sendToFocus("redo"); });
    edit->addSeparator();
    add(edit, QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), bar, [] { sendToFocus("cut"); });
    add(edit, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), bar, [] { sendToFocus("copy"); });
    add(edit, QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), bar, [] { sendToFocus("paste"); });
    add(edit, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), bar, [] { sendToFocus("selectAll"); });

    QMenu* windowMenu = bar->addMenu(QStringLiteral("Window"));
    add(windowMenu, QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), bar, [w] {
        // The active window comes first, so Ctrl+W closes a dialog in front of this window; the
        // bar's own window is the fallback when none is active.
        QWidget* target = QApplication::activeWindow() ? QApplication::activeWindow() : w.data();
        if (target)
            target->close();
    });
    add(windowMenu, QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), bar, [w] {
        QWidget* target = QApplication::activeWindow() ? QApplication::activeWindow() : w.data();
        if (target)
            target->showMinimized();
    });
    windowMenu->addSeparator();
    add(windowMenu, QStringLiteral("Glintframe"), QKeySequence(Qt::CTRL | Qt::Key_0), bar, [d] {
        if (d)
            d->openHomeFromMenu();
    });
    add(windowMenu, QStringLiteral("Library"), {}, bar, [d] {
        if (d)
            d->openHistory();
    });
    // The open windows are read each time the menu opens: they come and go while the bar lives.
    QObject::connect(windowMenu, &QMenu::aboutToShow, windowMenu, [windowMenu] { listOpenWindows(windowMenu); });

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    add(help, QStringLiteral("Home Page"), {}, bar, [d] {
        if (d)
            d->openHomePage();
    });
    add(help, QStringLiteral("Contact Support"), {}, bar, [d] {
        if (d)
            d->openContact();
    });
    add(help, QStringLiteral("Report Issue…"), {}, bar, [d] {
        if (d)
            d->openReportIssue();
    });
    add(help, QStringLiteral("Suggest Feature…"), {}, bar, [d] {
        if (d)
            d->openSuggestFeature();
    });
    help->addSeparator();
    add(help, QStringLiteral("Show Setup Guide"), {}, bar, [d] {
        if (d)
            d->openSetupGuide();
    });
    return bar;
}

void install(AppDelegate& delegate, QMainWindow* window) {
    // The main window takes ownership of the bar.
    window->setMenuBar(create(delegate, window));
}
} // namespace MainMenu
