#include "settings/SettingsWindowController.h"

#include "core/Analytics.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>

// The panes come with the settings subsystem; the window, its tab state and its bookkeeping are here.

SettingsWindowController::SettingsWindowController() {
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->resize(720, 520);
    auto* label = new QLabel(window);
    label->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(label);
    window->installEventFilter(this);
    window_.reset(window);
    select(SettingsTab::general, false);
}

SettingsWindowController::~SettingsWindowController() = default;

QWidget* SettingsWindowController::window() const {
    return window_.get();
}

bool SettingsWindowController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

void SettingsWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowController::select(SettingsTab tab, bool trackView) {
    selected_ = tab;
    window_->setWindowTitle(SettingsTabs::title(tab));
    if (auto* label = qobject_cast<QLabel*>(static_cast<QMainWindow*>(window_.get())->centralWidget()))
        label->setText(SettingsTabs::title(tab));
    if (trackView)
        Analytics::track(QStringLiteral("settings tab viewed"), {{QStringLiteral("tab"), SettingsTabs::rawValue(tab)}});
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close)
        Q_EMIT windowClosed();
    return QObject::eventFilter(watched, event);
}
