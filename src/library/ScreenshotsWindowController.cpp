/*
 * Builds the library window around the history browser and keeps its title, Back button and stored
 * frame up to date. The browser reports page changes through a callback, which leads to
 * updateChrome; Back goes the other way by calling returnToList. An event filter on the window
 * saves the frame on moves, resizes and closing, and the next construction reads it back.
 */
#include "library/ScreenshotsWindowController.h"

#include "history/HistoryStore.h"
#include "library/HistoryBrowserView.h"
#include "platform/UserDefaults.h"
#include "ui/ScreenFit.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QStyle>
#include <QToolBar>

ScreenshotsWindowController::ScreenshotsWindowController(std::function<HistoryStore()> openStore) {
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("LibraryWindow"));
    window->setWindowTitle(QStringLiteral("Library"));
    window->setMinimumSize(680, 480);
    window->resize(960, 680);
    // The window takes ownership of the browser, toolbar and action, so these raw pointers are
    // valid only as long as window_ is.
    browser_ = new HistoryBrowserView(std::move(openStore));
    window->setCentralWidget(browser_);

    toolbar_ = new QToolBar(QStringLiteral("Library"), window);
    toolbar_->setObjectName(QStringLiteral("GlintframeLibraryToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    window->addToolBar(toolbar_);
    backAction_ = new QAction(window->style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"), window);
    backAction_->setObjectName(QStringLiteral("GlintframeLibraryBack"));
    backAction_->setToolTip(QStringLiteral("Back to Library"));
    connect(backAction_, &QAction::triggered, browser_, [this] { browser_->returnToList(); });

    browser_->onDetailNavigationChange = [this] { updateChrome(); };
    window->installEventFilter(this);
    ScreenFit::install(window);
    // updateChrome and the event filter both use window_, so it must be set before the first
    // updateChrome call.
    window_.reset(window);
    updateChrome();

    const QVariantList stored = UserDefaults::standard().arrayValue(QString::fromLatin1(frameKey));
    // Needs four values in the order saveFrame writes them. Anything else gives an empty
    // rectangle, whose width of 0 fails the size test below and centres the window.
    const QRect frame = stored.size() == 4
                            ? QRect(stored[0].toInt(), stored[1].toInt(), stored[2].toInt(), stored[3].toInt())
                            : QRect();
    if (frame.width() >= 680 && frame.height() >= 480) {
        window->setGeometry(frame);
    } else {
        WindowPlacement::centreOnScreen(window);
    }
}

// Defined here because unique_ptr needs the complete QMainWindow type to delete it.
ScreenshotsWindowController::~ScreenshotsWindowController() = default;

QWidget* ScreenshotsWindowController::window() const {
    return window_.get();
}

bool ScreenshotsWindowController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

void ScreenshotsWindowController::updateChrome() {
    const std::optional<QString> title = browser_->detailNavigationTitle();
    window_->setWindowTitle(title ? *title : QStringLiteral("Library"));
    // Asking the toolbar itself keeps repeated calls harmless: Back is added or removed only when
    // the page kind has changed.
    const bool hasBack = toolbar_->actions().contains(backAction_);
    if (title && !hasBack)
        toolbar_->addAction(backAction_);
    else if (!title && hasBack)
        toolbar_->removeAction(backAction_);
    toolbar_->setVisible(title.has_value());
}

void ScreenshotsWindowController::showWindow() {
    // Must be read before show(), so that a window already on screen keeps its keyboard focus.
    const bool wasVisible = window_->isVisible();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!wasVisible) {
        // Nothing, not even the search field, has the keyboard focus when the window comes up.
        if (QWidget* focus = window_->focusWidget())
            focus->clearFocus();
        window_->setFocus();
    }
}

void ScreenshotsWindowController::saveFrame() const {
    const QRect frame = window_->geometry();
    UserDefaults::standard().setValue(QString::fromLatin1(frameKey),
                                      QVariantList{frame.x(), frame.y(), frame.width(), frame.height()});
}

bool ScreenshotsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        if (event->type() == QEvent::Close) {
            saveFrame();
            Q_EMIT windowClosed();
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            // Placing the hidden window in the constructor also causes such events; without this
            // test they could overwrite the stored frame.
            if (window_->isVisible())
                saveFrame();
        }
    }
    // Returns false, so the window still handles the event itself.
    return QObject::eventFilter(watched, event);
}
