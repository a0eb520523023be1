/*
 * Keeps the state of the first-run guide in the settings store: the completed version, the step to
 * resume at, the milestones reached and whether the checklist was dismissed. Functions that change
 * this state write the store first and then post the change notification, so observers read the
 * new values. The checklist itself is not stored: it is computed from the permissions, the
 * provider state and the milestones the caller passes in.
 */
#include "core/OnboardingProgress.h"

#include "core/AppPreferences.h"
#include "platform/CapturePermission.h"
#include "platform/InputSynth.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace OnboardingSteps {
QList<OnboardingStep> allCases() {
    return {OnboardingStep::welcome, OnboardingStep::permissions, OnboardingStep::shortcut, OnboardingStep::aiProvider,
            OnboardingStep::tryIt};
}

// Stored numbers come through here, so one outside 0 to 4 gives none instead of an invalid enum
// value. A step added to the enum needs the upper limit raised as well.
std::optional<OnboardingStep> fromRawValue(qint64 raw) {
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return OnboardingStep(int(raw));
}

int rawValue(OnboardingStep step) {
    return int(step);
}

std::optional<OnboardingStep> next(OnboardingStep step) {
    // The range check in fromRawValue ends the sequence: after raw value 4 comes 5, which is none,
    // just as previous gets -1 from 0.
    return fromRawValue(rawValue(step) + 1);
}
std::optional<OnboardingStep> previous(OnboardingStep step) {
    return fromRawValue(rawValue(step) - 1);
}

QString analyticsName(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcome:
        return QStringLiteral("welcome");
    case OnboardingStep::permissions:
        return QStringLiteral("permissions");
    case OnboardingStep::shortcut:
        return QStringLiteral("shortcut");
    case OnboardingStep::aiProvider:
        return QStringLiteral("ai_provider");
    case OnboardingStep::tryIt:
        return QStringLiteral("try_it");
    }
    return {};
}
} // namespace OnboardingSteps

namespace OnboardingMilestones {
QList<OnboardingMilestone> allCases() {
    return {OnboardingMilestone::firstCapture, OnboardingMilestone::firstAIAction, OnboardingMilestone::firstInsert};
}

// These texts are also part of the settings keys built by milestoneKey, so changing one makes a
// milestone already recorded look unreached.
QString rawValue(OnboardingMilestone milestone) {
    switch (milestone) {
    case OnboardingMilestone::firstCapture:
        return QStringLiteral("first_capture");
    case OnboardingMilestone::firstAIAction:
        return QStringLiteral("first_ai_action");
    case OnboardingMilestone::firstInsert:
        return QStringLiteral("first_insert");
    }
    return {};
}

std::optional<OnboardingMilestone> fromRawValue(const QString& raw) {
    // Searches by way of rawValue, so each spelling is kept in one place. The comparison is exact,
    // and unknown text gives none.
    for (OnboardingMilestone m : allCases())
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}
} // namespace OnboardingMilestones

namespace OnboardingProgress {
namespace {
UserDefaults& store() {
    return AppPreferences::defaults();
}
void postChange(const QVariantMap& info = {}) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(didChangeNotification), nullptr, info);
}
} // namespace

qint64 completedVersion() {
    return store().integerValue(QString::fromLatin1(completedVersionKey));
}

std::optional<OnboardingStep> resumeStep() {
    const QString key = QString::fromLatin1(resumeStepKey);
    // Raw value 0 is a valid step, so a missing key has to be told apart from a stored 0.
    if (!store().contains(key))
        return std::nullopt;
    return OnboardingSteps::fromRawValue(store().integerValue(key));
}

void finish() {
    store().setValue(QString::fromLatin1(completedVersionKey), 1);
    // The guide is done, so no step is left to resume at; resumeStep gives none from here on.
    store().remove(QString::fromLatin1(resumeStepKey));
    postChange();
}

// firstCapture is kept under "onboarding_milestone_first_capture".
QString milestoneKey(OnboardingMilestone milestone) {
    return QStringLiteral("onboarding_milestone_") + OnboardingMilestones::rawValue(milestone);
}

// Returns true only when the milestone was not yet recorded. A repeat writes nothing and posts
// nothing, so callers can report every capture or insert without keeping count.
bool recordMilestone(OnboardingMilestone milestone) {
    const QString key = milestoneKey(milestone);
    if (store().boolValue(key))
        return false;
    store().setValue(key, true);
    postChange({{QStringLiteral("milestone"), OnboardingMilestones::rawValue(milestone)}});
    return true;
}

// The result follows the order of allCases, not the order in which the milestones were reached.
QList<OnboardingMilestone> reachedMilestones() {
    QList<OnboardingMilestone> reached;
    for (OnboardingMilestone m : OnboardingMilestones::allCases())
        if (store().boolValue(milestoneKey(m)))
            reached.append(m);
    return reached;
}

// Reads no settings and asks for no permission itself, so the same arguments give the same five
// items. The firstInsert milestone has no item here and does not affect the count.
QList<OnboardingChecklistItem> checklistItems(const OnboardingPermissionState& permissions, bool aiProviderReady,
                                              const QList<OnboardingMilestone>& milestones) {
    return {
        {QStringLiteral("screen_recording"), QStringLiteral("Allow Screen Recording"), permissions.screenRecording},
        {QStringLiteral("accessibility"), QStringLiteral("Allow Accessibility for Insert"), permissions.accessibility},
        {QStringLiteral("ai_provider"), QStringLiteral("Connect an AI provider"), aiProviderReady},
        {QStringLiteral("first_capture"), QStringLiteral("Take your first capture"),
         milestones.contains(OnboardingMilestone::firstCapture)},
        {QStringLiteral("first_ai_action"), QStringLiteral("Run your first AI action"),
         milestones.contains(OnboardingMilestone::firstAIAction)},
    };
}

int completedCount(const QList<OnboardingChecklistItem>& items) {
    return int(std::count_if(items.begin(), items.end(), [](const auto& item) { return item.isDone; }));
}

void dismissChecklist() {
    store().setValue(QString::fromLatin1(checklistDismissedKey), true);
    postChange();
}

bool isChecklistDismissed() {
    return store().boolValue(QString::fromLatin1(checklistDismissedKey));
}

// The list shows only after the guide is finished and while something is left to do: with 4 of 5
// items done it is visible, with 5 of 5 it goes away without being dismissed.
bool isChecklistVisible(const QList<OnboardingChecklistItem>& items) {
    if (completedVersion() < 1 || isChecklistDismissed() || items.isEmpty())
        return false;
    return completedCount(items) < items.size();
}

// Both permissions are asked for again on each call and nothing is kept here, so callers should
// call again to notice a change.
OnboardingPermissionState currentPermissions() {
    return {CapturePermission::preflight(), InputSynth::isTrusted()};
}
} // namespace OnboardingProgress
