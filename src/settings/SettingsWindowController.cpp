/*
 * Runs the settings window: a sidebar on the left, a divider, and a detail host that shows one
 * pane at a time. Sidebar clicks, requests from the providers pane and the initial tab all go
 * through select, which updates the title, the sidebar and the content together. Panes are made on
 * demand by paneFor and kept in panes_, while the content host owns the widgets. The window's
 * geometry is read in the constructor and written when the window closes.
 */
#include "settings/SettingsWindowController.h"

#include "cloud/CloudAuthManager.h"
#include "core/Analytics.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ProvidersSettingsView.h"
#include "settings/SettingsDetailHost.h"
#include "settings/SettingsPaneFactory.h"
#include "settings/SettingsSidebarView.h"
#include "ui/SettingsDetailNavigating.h"
#include "ui/ScreenFit.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMainWindow>
#include <QShortcut>

SettingsWindowController::SettingsWindowController() {
    window_ = std::make_unique<QMainWindow>();
    window_->setObjectName(QStringLiteral("SettingsWindow"));
    window_->setMinimumSize(880, 560);
    window_->resize(1000, 700);

    auto* central = new QWidget(window_.get());
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sidebar_ = new SettingsSidebarView(central);
    auto* divider = new QFrame(central);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("SettingsSidebarDivider"));
    content_ = new SettingsDetailHost(central);
    content_->setMinimumWidth(570);
    layout->addWidget(sidebar_);
    layout->addWidget(divider);
    layout->addWidget(content_, 1);
    window_->setCentralWidget(central);

    // Set before the first select below; that call does not come back through here, since
    // selectTab keeps the sidebar quiet.
    sidebar_->onSelect = [this](SettingsTab tab) { select(tab, true); };
    auto* back = new QShortcut(QKeySequence(QStringLiteral("Ctrl+[")), window_.get());
    connect(back, &QShortcut::activated, content_, &SettingsDetailHost::returnToList);

    // The geometry is binary, so it is stored as Base64 text. A missing value, or one that
    // restoreGeometry refuses, leaves frameRestored_ false, and showWindow then centres the
    // window.
    const QByteArray frame = QByteArray::fromBase64(
        UserDefaults::standard().stringValue(QLatin1String(frameAutosaveKey)).value_or(QString()).toLatin1());
    frameRestored_ = !frame.isEmpty() && window_->restoreGeometry(frame);

    // The callback holds this, so the destructor must remove the observer.
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(CloudAuthManager::authDidChangeNotification),
                                                    this, [this](const Notification&) { cloudAuthChanged(); });
    window_->installEventFilter(this);
    ScreenFit::install(window_.get());
    // Needs the sidebar and content built above. It is not tracked, because the user did not
    // choose this tab.
    select(SettingsTab::general, false);
}

SettingsWindowController::~SettingsWindowController() {
    NotificationCenter::defaultCenter().removeObservers(this);
}

QWidget* SettingsWindowController::window() const {
    return window_.get();
}

bool SettingsWindowController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

void SettingsWindowController::showWindow() {
    // Without a saved frame the window opens in the middle of the screen, once; then where it was left.
    if (!frameRestored_ && !window_->isVisible()) {
        WindowPlacement::centreOnScreen(window_.get());
        frameRestored_ = true;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Returns the kept pane or makes, names and registers a new one. The signal connections below are
// therefore made once for a pane, not on every showing.
QWidget* SettingsWindowController::paneFor(SettingsTab tab) {
    if (QWidget* pane = panes_.value(int(tab), nullptr))
        return pane;
    const SettingsPaneParts parts = SettingsPaneFactory::make(tab);
    parts.view->setObjectName(SettingsTabs::rawValue(tab) + QStringLiteral("Pane"));
    content_->addPane(parts.view, parts.navigating);
    panes_.insert(int(tab), parts.view);
    if (auto* providers = qobject_cast<ProvidersSettingsView*>(parts.view)) {
        connect(providers, &ProvidersSettingsView::accountRequested, this,
                [this] { select(SettingsTab::account, true); });
        // The login may finish while another tab is shown or the window is closed, so the tab is
        // selected and the window raised before the pane shows its confirmation.
        connect(providers, &ProvidersSettingsView::chatGPTLoginCompleted, this, [this, providers] {
            select(SettingsTab::providers, false);
            showWindow();
            providers->showChatGPTConnected();
        });
    }
    return parts.view;
}

// History returns before anything changes, so the title, the selection and the shown pane stay in
// step.
void SettingsWindowController::select(SettingsTab tab, bool trackView) {
    if (tab == SettingsTab::history)
        return;
    selected_ = tab;
    current_ = tab;
    window_->setWindowTitle(SettingsTabs::title(tab));
    sidebar_->selectTab(tab);
    QWidget* pane = paneFor(tab);
    // A tab shown again starts from its list page.
    if (auto* navigating = dynamic_cast<SettingsDetailNavigating*>(pane))
        navigating->returnToList();
    // The pane has gone back to its list by now, so the header is set up for the list page and not
    // for an old detail page.
    content_->showPane(pane, SettingsTabs::title(tab));
    if (trackView)
        Analytics::track(QStringLiteral("settings tab viewed"), {{QStringLiteral("tab"), SettingsTabs::rawValue(tab)}});
}

void SettingsWindowController::cloudAuthChanged() {
    sidebar_->refreshAccount();
    sidebar_->viewport()->update();
    // The AI Actions pane reads the signed-in state when it is made; a fresh one follows the change.
    QWidget* old = panes_.value(int(SettingsTab::aiActions), nullptr);
    // With no pane made yet there is nothing to replace; the first showing will read the new state
    // by itself.
    if (!old)
        return;
    const SettingsPaneParts parts = SettingsPaneFactory::make(SettingsTab::aiActions);
    parts.view->setObjectName(old->objectName());
    // The map gets the new pane before replacePane deletes the old one, so panes_ does not keep a
    // pointer to a deleted widget.
    panes_.insert(int(SettingsTab::aiActions), parts.view);
    content_->replacePane(old, parts.view, parts.navigating);
}

void SettingsWindowController::saveFrame() {
    UserDefaults::standard().setValue(QLatin1String(frameAutosaveKey),
                                      QString::fromLatin1(window_->saveGeometry().toBase64()));
}

// Watches the window from outside, as it is a plain QMainWindow without a closeEvent of its own
// here. The event is passed on, so closing continues. Qt hides the window only after this, so a
// slot called directly by windowClosed can still find it visible.
bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        saveFrame();
        Q_EMIT windowClosed();
    }
    return QObject::eventFilter(watched, event);
}
