/*
 * Describes the tray menu as a list of plain entries, so order, titles and ids are settled before
 * any widget exists. build() lays out the fixed order with a hidden checklist entry on top, then
 * hands the list to refreshChecklist(), which fills that entry from the onboarding state. The tray
 * calls refreshChecklist() again on its stored list when the menu opens, so it has to cope with
 * entries that were filled before. The ids lead back to behaviour: StatusItemController::trigger()
 * picks the action by id, and stepForChecklistEntry() turns a checklist item's id into an
 * onboarding step.
 */
#include "app/StatusMenuModel.h"

#include "app/OnboardingReadiness.h"
#include "cloud/CloudAuthManager.h"
#include "core/Hotkeys.h"

namespace {
StatusMenuEntry action(const char* id, const char* title, const char* symbol, QKeySequence keys = {},
                       const char* hotkey = nullptr) {
    StatusMenuEntry e;
    e.id = QString::fromLatin1(id);
    e.title = QString::fromUtf8(title);
    e.symbol = QString::fromLatin1(symbol);
    e.keys = keys;
    // With a hot key name set, the tray shows that hot key's current shortcut and disregards the
    // fixed keys.
    if (hotkey)
        e.hotkeyName = QString::fromLatin1(hotkey);
    return e;
}

StatusMenuEntry separator(const char* id = "") {
    StatusMenuEntry e;
    e.kind = StatusMenuEntry::Kind::separator;
    e.id = QString::fromLatin1(id);
    return e;
}
} // namespace

namespace StatusMenuModel {
// Both states share one id, because trigger() looks at the session token again when the entry is
// chosen.
StatusMenuEntry cloudAccountEntry() {
    if (!CloudAuthManager::sessionToken())
        return action(cloudAccountId, "Sign In to Glintframe Cloud…", "person.crop.circle");
    StatusMenuEntry entry = action(cloudAccountId, "Sign Out of Glintframe Cloud", "person.crop.circle");
    if (const auto email = CloudAuthManager::storedString(QString::fromLatin1(CloudAuthManager::emailKey));
        email && !email->isEmpty())
        entry.title = QStringLiteral("Sign Out (%1)").arg(*email);
    return entry;
}

QList<StatusMenuEntry> build() {
    StatusMenuEntry checklist;
    checklist.kind = StatusMenuEntry::Kind::submenu;
    checklist.id = QString::fromLatin1(checklistId);
    checklist.symbol = QStringLiteral("checklist");
    checklist.accessibleDescription = QStringLiteral("Finish setup");
    // Stays hidden and untitled until refreshChecklist() has counted the items at the end of this
    // function.
    checklist.visible = false;

    QList<StatusMenuEntry> entries{
        checklist,
        separator(checklistSeparatorId),
        action("openHome", "Open Glintframe", "macwindow.on.rectangle"),
        separator(),
        action("capture", "Smart Capture", "camera.viewfinder", {}, Hotkeys::capture),
        action("intelligentCapture", "Intelligent Capture", "sparkles", {}, Hotkeys::intelligentCapture),
        separator(),
        action("windowCapture", "Window Capture", "macwindow", {}, Hotkeys::windowCapture),
        action("areaCapture", "Area Capture", "rectangle.dashed", {}, Hotkeys::areaCapture),
        action("fullScreenCapture", "Full Screen Capture", "display", {}, Hotkeys::fullScreenCapture),
        action("scrollingCapture", "Scrolling Capture", "rectangle.stack"),
        separator(),
        action("openChat", "Open Chat", "bubble.left.and.bubble.right"),
        action("openHistory", "Library", "clock"),
        cloudAccountEntry(),
        separator(),
        // A tray menu has no window whose keys it could take: it shows only the global hot keys, which
        // work everywhere.
        action("openSettings", "Settings…", ""),
        action("quit", "Quit Glintframe", ""),
    };
    refreshChecklist(entries, OnboardingProgress::currentPermissions(), OnboardingProgress::hasReadyAIProvider(),
                     OnboardingProgress::reachedMilestones());
    return entries;
}

void refreshChecklist(QList<StatusMenuEntry>& entries, const OnboardingPermissionState& permissions,
                      bool aiProviderReady, const QList<OnboardingMilestone>& milestones) {
    // These point into the list and stay valid because only fields of its entries change below;
    // the list itself neither grows nor shrinks.
    StatusMenuEntry* checklist = nullptr;
    StatusMenuEntry* separatorEntry = nullptr;
    for (StatusMenuEntry& e : entries) {
        if (e.id == QLatin1String(checklistId))
            checklist = &e;
        else if (e.id == QLatin1String(checklistSeparatorId))
            separatorEntry = &e;
    }
    if (!checklist)
        return;
    const QList<OnboardingChecklistItem> items =
        OnboardingProgress::checklistItems(permissions, aiProviderReady, milestones);
    const bool visible = OnboardingProgress::isChecklistVisible(items);
    checklist->visible = visible;
    if (separatorEntry)
        separatorEntry->visible = visible;
    // With 2 of 5 items done the title reads "Finish Setup (2/5)".
    checklist->title =
        QStringLiteral("Finish Setup (%1/%2)").arg(OnboardingProgress::completedCount(items)).arg(items.size());
    // Cleared before the early return: a checklist that has become hidden keeps no old rows, and a
    // visible one does not gain duplicates at each refresh.
    checklist->children.clear();
    if (!visible)
        return;
    for (const OnboardingChecklistItem& item : items) {
        StatusMenuEntry row;
        row.id = QString::fromLatin1(checklistEntryId);
        row.title = item.title;
        row.checked = item.isDone;
        // The rows share one entry id, so this is what tells them apart in trigger(). Being
        // non-empty, it also makes the tray show the row as checkable.
        row.representedId = item.id;
        checklist->children.append(row);
    }
    checklist->children.append(separator());
    checklist->children.append(action("openOnboarding", "Open Setup Guide…", ""));
    checklist->children.append(action("dismissChecklist", "Hide Checklist", ""));
}

std::optional<OnboardingStep> stepForChecklistEntry(const QString& id) {
    if (id.isEmpty())
        return std::nullopt;
    if (id == QLatin1String("screen_recording") || id == QLatin1String("accessibility"))
        return OnboardingStep::permissions;
    if (id == QLatin1String("ai_provider"))
        return OnboardingStep::aiProvider;
    // Any other non-empty id lands here, including one this function does not know.
    return OnboardingStep::tryIt;
}
} // namespace StatusMenuModel
