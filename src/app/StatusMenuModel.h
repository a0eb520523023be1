#pragma once

#include "app/OnboardingProgress.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <optional>

// One entry of the tray menu, as data: the tray builds its QMenu from these and tests read them
// without a tray.
struct StatusMenuEntry {
    enum class Kind { action, separator, submenu };
    Kind kind = Kind::action;
    QString id; // what choosing it does (see StatusItemController)
    QString title;
    QString symbol; // icon name; its accessible description is the title (or `accessibleDescription`)
    QString accessibleDescription;
    QKeySequence keys;  // a fixed shortcut shown beside the title
    QString hotkeyName; // shows (and follows) this global hot key's current shortcut
    bool visible = true;
    bool checked = false;
    QString representedId; // checklist entries: the checklist item id
    QList<StatusMenuEntry> children;
};

namespace StatusMenuModel {
inline constexpr const char* checklistId = "checklist";
inline constexpr const char* checklistSeparatorId = "checklistSeparator";
inline constexpr const char* checklistEntryId = "checklistEntry";

// The whole menu in order, with the checklist entry refreshed from the current state.
// Signs in through the browser when signed out, signs out when signed in.
inline constexpr const char* cloudAccountId = "cloudAccount";
StatusMenuEntry cloudAccountEntry();
QList<StatusMenuEntry> build();
// Fills the checklist entry (title, visibility, submenu) from the given state.
void refreshChecklist(QList<StatusMenuEntry>& entries, const OnboardingPermissionState& permissions,
                      bool aiProviderReady, const QList<OnboardingMilestone>& milestones);
// Where a checklist entry leads: permissions, aiProvider or tryIt; none without an id.
std::optional<OnboardingStep> stepForChecklistEntry(const QString& id);
} // namespace StatusMenuModel
