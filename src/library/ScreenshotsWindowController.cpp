#include "library/ScreenshotsWindowController.h"

#include <QEvent>
#include <QLabel>
#include <QMainWindow>

// The history browser comes with the library subsystem; the window and its bookkeeping are here.

ScreenshotsWindowController::ScreenshotsWindowController() {
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("LibraryWindow"));
    window->setWindowTitle(QStringLiteral("Library"));
    window->resize(900, 600);
    auto* label = new QLabel(QStringLiteral("Library"), window);
    label->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(label);
    window->installEventFilter(this);
    window_.reset(window);
}

ScreenshotsWindowController::~ScreenshotsWindowController() = default;

QWidget* ScreenshotsWindowController::window() const {
    return window_.get();
}

bool ScreenshotsWindowController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

void ScreenshotsWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!shownOnce_) {
        shownOnce_ = true;
        // Nothing starts with the keyboard focus on first show.
        if (QWidget* focus = window_->focusWidget())
            focus->clearFocus();
    }
}

bool ScreenshotsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close)
        Q_EMIT windowClosed();
    return QObject::eventFilter(watched, event);
}
