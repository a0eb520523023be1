/*
 * Builds the launcher window in the constructor and afterwards steers it from outside through an
 * event filter, so a plain QMainWindow is enough. The saved geometry is applied as the last step
 * of construction, and closing or hiding the window writes it back under the same key. Closing
 * also takes the controller off the delegate's list of open windows, while the window object lives
 * on for the next showWindow().
 */
#include "app/HomeWindowController.h"

#include "app/AppDelegate.h"
#include "app/HomeView.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/UserDefaults.h"
#include "ui/ScreenFit.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QMainWindow>
#include <QToolBar>

HomeWindowController::HomeWindowController() : window_(std::make_unique<QMainWindow>()) {
    window_->setWindowTitle(QStringLiteral("Glintframe"));
    window_->setMinimumSize(560, 520);
    window_->resize(640, 660);
    // The unique_ptr owns the window, so Qt must not delete it on close; a second deletion would
    // follow.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setContextMenuPolicy(Qt::NoContextMenu); // no toolbar customisation

    toolbar_ = new QToolBar(QStringLiteral("Glintframe"), window_.get());
    toolbar_->setObjectName(QString::fromLatin1(toolbarIdentifier));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setIconSize(QSize(18, 18));
    // An empty expanding widget takes up the free width and pushes the settings button to the far
    // end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    auto* settings = toolbar_->addAction(
        IconSet::icon(QStringLiteral("gearshape"), Appearance::color(SystemColor::label, window_.get()), 15),
        QStringLiteral("Settings"));
    settings->setObjectName(QString::fromLatin1(settingsItemIdentifier));
    settings->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
    connect(settings, &QAction::triggered, this, &HomeWindowController::settingsClicked);
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);

    // The window takes ownership of the view here; homeView_ is a plain pointer that stays valid
    // as long as the window does.
    homeView_ = new HomeView;
    window_->setCentralWidget(homeView_);
    window_->installEventFilter(this);
    ScreenFit::install(window_.get());
    restoreFrame();
}

HomeWindowController::~HomeWindowController() {
    // Members are destroyed after this body, so the filter comes off first and events sent during
    // the window's teardown don't reach a half-destroyed controller.
    if (window_)
        window_->removeEventFilter(this);
}

bool HomeWindowController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

void HomeWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HomeWindowController::settingsClicked() {
    if (appDelegate)
        appDelegate->openSettings(std::nullopt);
}

void HomeWindowController::restoreFrame() {
    const QByteArray saved = UserDefaults::standard().dataValue(QString::fromLatin1(frameAutosaveName));
    // restoreGeometry() returns false for data it cannot read, which then counts like a first
    // launch: the 640 by 660 default size, centred.
    if (!saved.isEmpty() && window_->restoreGeometry(saved)) {
        frameRestored_ = true;
        return;
    }
    WindowPlacement::centreOnScreen(window_.get());
}

void HomeWindowController::saveFrame() {
    UserDefaults::standard().setValue(QString::fromLatin1(frameAutosaveName), window_->saveGeometry());
}

bool HomeWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        switch (event->type()) {
        case QEvent::Close:
            saveFrame();
            if (appDelegate)
                appDelegate->removeRegularWindowOwner(this);
            break;
        case QEvent::Hide:
            saveFrame();
            break;
        default:
            // The icon is drawn in a fixed colour, so it is made again when the appearance
            // changes. last() finds the settings action because it was added after the spacer; an
            // action added later would receive the gear instead.
            if (Appearance::isAppearanceChange(event) && toolbar_ && !toolbar_->actions().isEmpty())
                toolbar_->actions().last()->setIcon(IconSet::icon(
                    QStringLiteral("gearshape"), Appearance::color(SystemColor::label, window_.get()), 15));
            break;
        }
    }
    // The base filter returns false, so the window still handles the events seen here.
    return QObject::eventFilter(watched, event);
}
