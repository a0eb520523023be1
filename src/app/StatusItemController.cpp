#include "app/StatusItemController.h"

#include "app/OnboardingReadiness.h"

#include "app/AppDelegate.h"
#include "cloud/CloudAuthManager.h"
#include "core/HotkeyRecorder.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {
// Icon-theme names standing in for the menu's symbols; a theme without them shows no icon.
QIcon symbolIcon(const QString& symbol) {
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("checklist"), QStringLiteral("checkbox")},
        {QStringLiteral("macwindow.on.rectangle"), QStringLiteral("window-new")},
        {QStringLiteral("camera.viewfinder"), QStringLiteral("camera-photo")},
        {QStringLiteral("sparkles"), QStringLiteral("starred")},
        {QStringLiteral("macwindow"), QStringLiteral("window")},
        {QStringLiteral("rectangle.dashed"), QStringLiteral("edit-select")},
        {QStringLiteral("display"), QStringLiteral("video-display")},
        {QStringLiteral("rectangle.stack"), QStringLiteral("view-list-details")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("mail-message")},
        {QStringLiteral("clock"), QStringLiteral("document-open-recent")},
    };
    const QString name = themeNames.value(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QIcon textIcon(const QString& text) {
    QPixmap pixmap(44, 44);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return QIcon(pixmap);
}
} // namespace

StatusItemController::StatusItemController(AppDelegate* delegate)
    : item_(std::make_unique<QSystemTrayIcon>()), delegate_(delegate) {
    setUpButton();
    rebuildMenu();
    QPointer<StatusItemController> self(this);
    auto rebuild = [self](const Notification&) {
        if (self)
            self->scheduleRebuild();
    };
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(QString::fromLatin1(OnboardingProgress::didChangeNotification), this, rebuild);
    center.addObserver(QString::fromLatin1(CloudAuthManager::authDidChangeNotification), this, rebuild);
    // Menu items show the current global shortcuts. Registering them at launch changes each one in turn:
    // the menu is built once for all of them.
    connect(&HotkeyRecorder::shared(), &HotkeyRecorder::shortcutChanged, this, &StatusItemController::scheduleRebuild);
    // A tray icon's menu opens on a plain click too, as it does for a right click.
    connect(item_.get(), &QSystemTrayIcon::activated, this, [self](QSystemTrayIcon::ActivationReason reason) {
        if (self && reason == QSystemTrayIcon::Trigger)
            self->openMenu(QCursor::pos());
    });
    item_->show();
}

StatusItemController::~StatusItemController() = default;

void StatusItemController::setUpButton() {
    QIcon icon(QStringLiteral(":/app/MenuBarIcon.svg"));
    if (icon.isNull() || icon.pixmap(22).isNull())
        icon = QIcon::fromTheme(QStringLiteral("camera-photo"));
    // No image at all: the tray shows the letters instead.
    if (icon.isNull())
        icon = textIcon(QStringLiteral("GF"));
    item_->setIcon(icon);
    item_->setToolTip(QStringLiteral("Glintframe"));
}

void StatusItemController::openMenu(const QPoint& at) {
    // A window of ours that had the keyboard and has just been hidden or minimised (Ctrl+H on Home) leaves the program
    // believing it still has it until the desktop says otherwise, and when it does every open menu closes. A click on
    // the icon in that moment, which a busy machine stretches, would show the menu for an instant only: it opens once
    // the desktop has had its say.
    const QWindow* focus = QGuiApplication::focusWindow();
    const QWindow::Visibility shown = focus ? focus->visibility() : QWindow::Hidden;
    if (!focus || (shown != QWindow::Hidden && shown != QWindow::Minimized)) {
        if (menu_)
            menu_->popup(at);
        return;
    }
    if (pendingOpen_)
        pendingOpen_->deleteLater();
    pendingOpen_ = new QObject(this);
    auto open = [this, pending = pendingOpen_.data(), at] {
        // Once, on whichever comes first.
        if (pending != pendingOpen_)
            return;
        pendingOpen_->deleteLater();
        pendingOpen_ = nullptr;
        if (menu_)
            menu_->popup(at);
    };
    // Queued: the menus are closed while the change is handed out.
    connect(qApp, &QGuiApplication::focusWindowChanged, pendingOpen_, open, Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::applicationStateChanged, pendingOpen_, open, Qt::QueuedConnection);
    // A desktop that never says so does not keep the menu shut.
    QTimer::singleShot(1000, pendingOpen_, open);
}

void StatusItemController::scheduleRebuild() {
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    // Building reads the keyring (provider keys, the cloud session) in calls that wait for their answer:
    // done once per turn of the event loop, not once per change.
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_)
            rebuildMenu();
    });
}

void StatusItemController::rebuildMenu() {
    rebuildPending_ = false;
    entries_ = StatusMenuModel::build();
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("StatusMenu"));
    fillMenu(menu.get(), entries_);
    connect(menu.get(), &QMenu::aboutToShow, this, &StatusItemController::menuNeedsUpdate);
    item_->setContextMenu(menu.get());
    // The old menu may be the one that triggered this rebuild; let it finish first.
    if (menu_)
        menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

void StatusItemController::fillMenu(QMenu* menu, const QList<StatusMenuEntry>& entries) {
    for (const StatusMenuEntry& e : entries) {
        QAction* action = nullptr;
        if (e.kind == StatusMenuEntry::Kind::separator) {
            action = menu->addSeparator();
        } else if (e.kind == StatusMenuEntry::Kind::submenu) {
            QMenu* sub = menu->addMenu(e.title);
            sub->setObjectName(e.id);
            fillMenu(sub, e.children);
            action = sub->menuAction();
            if (e.id == QLatin1String(StatusMenuModel::checklistId)) {
                checklistMenu_ = sub;
                checklistItem_ = action;
            }
        } else {
            action = menu->addAction(e.title);
            if (!e.representedId.isEmpty()) {
                action->setCheckable(true);
                action->setChecked(e.checked);
                action->setData(e.representedId);
            }
            QKeySequence keys = e.keys;
            if (!e.hotkeyName.isEmpty()) {
                const auto shortcut = HotkeyRecorder::shared().shortcut(e.hotkeyName);
                keys = shortcut ? KeyCodeMap::keySequence(*shortcut) : QKeySequence();
            }
            if (!keys.isEmpty()) {
                action->setShortcut(keys);
                // Shown beside the title; the global grab, not the menu, acts on the keys.
                action->setShortcutContext(Qt::WidgetShortcut);
            }
            const QString id = e.id;
            const QString represented = e.representedId;
            connect(action, &QAction::triggered, this, [this, id, represented] { trigger(id, represented); });
        }
        if (!e.symbol.isEmpty())
            action->setIcon(symbolIcon(e.symbol));
        action->setObjectName(e.id);
        const QString description = e.accessibleDescription.isEmpty() ? e.title : e.accessibleDescription;
        action->setToolTip(description);
        action->setVisible(e.visible);
        if (e.id == QLatin1String(StatusMenuModel::checklistSeparatorId))
            checklistSeparator_ = action;
    }
}

void StatusItemController::menuNeedsUpdate() {
    StatusMenuModel::refreshChecklist(entries_, OnboardingProgress::currentPermissions(),
                                      OnboardingProgress::hasReadyAIProvider(),
                                      OnboardingProgress::reachedMilestones());
    if (!checklistMenu_ || !checklistItem_)
        return;
    for (const StatusMenuEntry& e : std::as_const(entries_)) {
        if (e.id != QLatin1String(StatusMenuModel::checklistId))
            continue;
        checklistItem_->setText(e.title);
        checklistItem_->setVisible(e.visible);
        if (checklistSeparator_)
            checklistSeparator_->setVisible(e.visible);
        checklistMenu_->clear();
        fillMenu(checklistMenu_, e.children);
    }
}

void StatusItemController::trigger(const QString& id, const QString& representedId) {
    AppDelegate* d = delegate_.data();
    if (id == QLatin1String(StatusMenuModel::checklistEntryId))
        return openChecklistEntry(representedId);
    if (id == QLatin1String("dismissChecklist"))
        return dismissChecklist();
    if (id == QLatin1String("quit")) {
        if (d)
            d->terminate();
        else
            QApplication::quit();
        return;
    }
    if (!d)
        return;
    if (id == QLatin1String(StatusMenuModel::cloudAccountId)) {
        if (CloudAuthManager::sessionToken())
            d->signOutOfCloud();
        else
            d->beginCloudSignIn();
        return;
    }
    static const QHash<QString, void (AppDelegate::*)()> actions{
        {QStringLiteral("openHome"), &AppDelegate::openHomeFromMenu},
        {QStringLiteral("capture"), &AppDelegate::capture},
        {QStringLiteral("intelligentCapture"), &AppDelegate::intelligentCapture},
        {QStringLiteral("windowCapture"), &AppDelegate::windowCapture},
        {QStringLiteral("areaCapture"), &AppDelegate::areaCapture},
        {QStringLiteral("fullScreenCapture"), &AppDelegate::fullScreenCapture},
        {QStringLiteral("scrollingCapture"), &AppDelegate::scrollingCapture},
        {QStringLiteral("openChat"), &AppDelegate::openChat},
        {QStringLiteral("openHistory"), &AppDelegate::openHistory},
        {QStringLiteral("openSettings"), &AppDelegate::openSettingsFromMenu},
        {QStringLiteral("openOnboarding"), &AppDelegate::openOnboardingFromMenu},
    };
    if (auto method = actions.value(id))
        (d->*method)();
}

void StatusItemController::openChecklistEntry(const QString& checklistId) {
    const auto step = StatusMenuModel::stepForChecklistEntry(checklistId);
    if (step && delegate_)
        delegate_->openOnboarding(step);
}

void StatusItemController::dismissChecklist() {
    OnboardingProgress::dismissChecklist();
}
