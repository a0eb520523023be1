#include "settings/SettingsWindowController.h"

#include "ai/actions/ActionStore.h"
#include "ai/providers/models/ModelService.h"
#include "cloud/CloudAccountView.h"
#include "cloud/MCPSettingsView.h"
#include "core/Analytics.h"
#include "settings/AIActionsSettingsView.h"
#include "settings/SettingsDetailHost.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>

// The panes come with the settings subsystem; the window, its tab state and its bookkeeping are here.

namespace {
// The tab's pane, made on first use and kept.
template <typename Pane> Pane* paneOf(QStackedWidget* stack) {
    auto* pane = stack->findChild<Pane*>();
    if (!pane) {
        pane = new Pane;
        stack->addWidget(pane);
    }
    return pane;
}
} // namespace

SettingsWindowController::SettingsWindowController() {
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->resize(720, 520);
    auto* stack = new QStackedWidget(window);
    auto* label = new QLabel(stack);
    label->setObjectName(QStringLiteral("SettingsPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    stack->addWidget(label);
    window->setCentralWidget(stack);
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
    auto* stack = qobject_cast<QStackedWidget*>(static_cast<QMainWindow*>(window_.get())->centralWidget());
    if (tab == SettingsTab::mcp) {
        stack->setCurrentWidget(paneOf<MCPSettingsView>(stack));
    } else if (tab == SettingsTab::aiActions) {
        auto* host = stack->findChild<SettingsDetailHost*>(QStringLiteral("AIActionsHost"));
        if (!host) {
            auto* pane = new AIActionsSettingsView(ActionStore::shared(), ModelService::shared());
            host = new SettingsDetailHost(pane, pane);
            host->setObjectName(QStringLiteral("AIActionsHost"));
            stack->addWidget(host);
        }
        stack->setCurrentWidget(host);
    } else if (tab == SettingsTab::account) {
        stack->setCurrentWidget(paneOf<CloudAccountView>(stack));
    } else if (auto* label = stack->findChild<QLabel*>(QStringLiteral("SettingsPlaceholder"))) {
        label->setText(SettingsTabs::title(tab));
        stack->setCurrentWidget(label);
    }
    if (trackView)
        Analytics::track(QStringLiteral("settings tab viewed"), {{QStringLiteral("tab"), SettingsTabs::rawValue(tab)}});
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close)
        Q_EMIT windowClosed();
    return QObject::eventFilter(watched, event);
}
