#pragma once

#include "app/StatusMenuModel.h"

#include <QAction>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <memory>

class AppDelegate;
class QMenu;
class QSystemTrayIcon;

// The tray icon and its menu, built from StatusMenuModel. The menu is rebuilt whenever onboarding
// progress, the cloud sign-in or a global shortcut changes, and its checklist is refreshed every time
// it opens. Lives as long as the application delegate.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    explicit StatusItemController(AppDelegate* delegate);
    ~StatusItemController() override;

    QSystemTrayIcon* item() const { return item_.get(); }
    QMenu* menu() const { return menu_.get(); }
    const QList<StatusMenuEntry>& entries() const { return entries_; }

    // Menu actions.
    void openChecklistEntry(const QString& checklistId);
    void dismissChecklist();
    // What choosing the entry with this id does.
    void trigger(const QString& id, const QString& representedId = {});

    void rebuildMenu();
    // Rebuilds the menu on the next turn of the event loop, once however often it is asked for meanwhile.
    void scheduleRebuild();
    // The menu is about to open: the checklist reflects the permissions of this moment.
    void menuNeedsUpdate();

private:
    // Opens the menu at a point of the screen, as a click on the icon does.
    void openMenu(const QPoint& at);
    void setUpButton();
    void fillMenu(QMenu* menu, const QList<StatusMenuEntry>& entries);

    std::unique_ptr<QSystemTrayIcon> item_;
    QPointer<AppDelegate> delegate_;
    std::unique_ptr<QMenu> menu_;
    QList<StatusMenuEntry> entries_;
    QPointer<QMenu> checklistMenu_;
    QPointer<QAction> checklistItem_;
    QPointer<QAction> checklistSeparator_;
    bool rebuildPending_ = false;
    // Stands for a menu asked for while the desktop had yet to say the program lost the keyboard.
    QPointer<QObject> pendingOpen_;
};
