#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The first-run progress, kept in the standard settings store: completion, the step an interrupted
// onboarding resumes at, first-use milestones, and the set-up checklist derived from them.

enum class OnboardingStep { welcome = 0, permissions = 1, shortcut = 2, aiProvider = 3, tryIt = 4 };

namespace OnboardingSteps {
QList<OnboardingStep> allCases();
std::optional<OnboardingStep> fromRawValue(qint64 raw);
int rawValue(OnboardingStep step);
std::optional<OnboardingStep> next(OnboardingStep step);
std::optional<OnboardingStep> previous(OnboardingStep step);
// The "step" property of the onboarding analytics events.
QString analyticsName(OnboardingStep step);
} // namespace OnboardingSteps

struct OnboardingPermissionState {
    bool screenRecording = false;
    bool accessibility = false;
    bool operator==(const OnboardingPermissionState&) const = default;
};

enum class OnboardingMilestone { firstCapture, firstAIAction, firstInsert };

namespace OnboardingMilestones {
QList<OnboardingMilestone> allCases();
QString rawValue(OnboardingMilestone milestone);
std::optional<OnboardingMilestone> fromRawValue(const QString& raw);
} // namespace OnboardingMilestones

inline size_t qHash(OnboardingMilestone m, size_t seed = 0) noexcept {
    return ::qHash(int(m), seed);
}

struct OnboardingChecklistItem {
    QString id;
    QString title;
    bool isDone = false;
    bool operator==(const OnboardingChecklistItem&) const = default;
};

namespace OnboardingProgress {
inline constexpr const char* completedVersionKey = "onboarding_completed_version";
inline constexpr const char* resumeStepKey = "onboarding_resume_step";
inline constexpr const char* screenRecordingRequestedKey = "onboarding_screen_recording_requested";
inline constexpr const char* checklistDismissedKey = "onboarding_checklist_dismissed";
inline constexpr const char* didChangeNotification = "glintframe_onboarding_progress_did_change";

// `onboarding_completed_version`, absent reading 0.
qint64 completedVersion();
std::optional<OnboardingStep> resumeStep();
// Marks onboarding complete for good and forgets the resume step; posts the progress notification.
void finish();

QString milestoneKey(OnboardingMilestone milestone);
// True when the milestone is newly reached (then stored and announced with the milestone as sender
// info "milestone"); false when it was reached before.
bool recordMilestone(OnboardingMilestone milestone);
// Reached milestones in declaration order.
QList<OnboardingMilestone> reachedMilestones();

QList<OnboardingChecklistItem> checklistItems(const OnboardingPermissionState& permissions, bool aiProviderReady,
                                              const QList<OnboardingMilestone>& milestones);
int completedCount(const QList<OnboardingChecklistItem>& items);

// Hides the checklist everywhere, for good, and announces it.
void dismissChecklist();
bool isChecklistDismissed();
// The checklist shows only after onboarding, while not hidden and while something is left to do.
bool isChecklistVisible(const QList<OnboardingChecklistItem>& items);

// The permissions as they stand now, without prompting.
OnboardingPermissionState currentPermissions();
} // namespace OnboardingProgress
