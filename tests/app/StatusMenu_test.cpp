/*
 * Builds the status menu as plain data and checks its order, its checklist and the onboarding
 * progress behind it. The list is built once; refreshChecklist then rewrites the checklist entry
 * in place from the permissions, flag and milestones it is given. Whether onboarding is finished
 * or the checklist dismissed is not passed in: it comes from OnboardingProgress, which works on
 * the fixture's settings store, so the order of calls within a test matters.
 */
#include "ShellFixture.h"

#include "app/StatusMenuModel.h"
#include "core/OnboardingProgress.h"
#include "platform/NotificationCenter.h"

namespace {
struct StatusMenuTest : ShellFixture {};

// Needs a non-empty list. The reference points into that list, so the tests fetch it again after a
// refresh instead of keeping an old one.
const StatusMenuEntry& checklistOf(const QList<StatusMenuEntry>& entries) {
    return entries.first();
}
} // namespace

TEST_F(StatusMenuTest, TheMenuListsItsItemsInOrder) {
    const QList<StatusMenuEntry> entries = StatusMenuModel::build();
    QStringList titles;
    for (const auto& e : entries)
        titles << (e.kind == StatusMenuEntry::Kind::separator ? QStringLiteral("-") : e.title);
    // The checklist's title carries its progress, so it is overwritten to keep this comparison
    // about order alone.
    titles[0] = "checklist";
    EXPECT_EQ(titles, (QStringList{"checklist", "-", "Open Glintframe", "-", "Smart Capture", "Intelligent Capture",
                                   "-", "Window Capture", "Area Capture", "Full Screen Capture", "Scrolling Capture",
                                   "-", "Open Chat", "Library", "Sign In to Glintframe Cloud…", "-", "Settings…",
                                   "Quit Glintframe"}));
    EXPECT_EQ(entries[4].hotkeyName, "capture");
    // Fixed keys would work nowhere from the tray: none is shown, only the global hot keys.
    for (const auto& e : entries)
        EXPECT_TRUE(e.keys.isEmpty()) << e.title.toStdString();
}

TEST_F(StatusMenuTest, TheChecklistShowsOnlyAfterOnboardingAndUntilHidden) {
    QList<StatusMenuEntry> entries = StatusMenuModel::build();
    // Screen recording is granted and accessibility is not, which is why child 0 is checked below
    // and child 1 isn't.
    const OnboardingPermissionState screenOnly{true, false};
    StatusMenuModel::refreshChecklist(entries, screenOnly, false, {});
    EXPECT_FALSE(checklistOf(entries).visible);
    // The separator under the checklist follows its visibility; otherwise the menu would start
    // with a line.
    EXPECT_FALSE(entries[1].visible);

    OnboardingProgress::finish();
    StatusMenuModel::refreshChecklist(entries, screenOnly, false, {});
    const StatusMenuEntry& checklist = checklistOf(entries);
    EXPECT_TRUE(checklist.visible);
    EXPECT_TRUE(entries[1].visible);
    // One of five items is done, the screen permission. The items come first among the eight
    // children, and the two commands sit at 6 and 7.
    EXPECT_EQ(checklist.title, "Finish Setup (1/5)");
    ASSERT_EQ(checklist.children.size(), 8);
    EXPECT_TRUE(checklist.children[0].checked);
    EXPECT_FALSE(checklist.children[1].checked);
    EXPECT_EQ(checklist.children[1].representedId, "accessibility");
    EXPECT_EQ(checklist.children[6].title, "Open Setup Guide…");
    EXPECT_EQ(checklist.children[7].title, "Hide Checklist");

    // Everything done hides it.
    StatusMenuModel::refreshChecklist(entries, {true, true}, true,
                                      {OnboardingMilestone::firstCapture, OnboardingMilestone::firstAIAction});
    // Two permissions, the flag and two milestones make five of five.
    EXPECT_FALSE(checklistOf(entries).visible);

    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(OnboardingProgress::didChangeNotification, &context,
                                                    [&](const Notification&) { ++posts; });
    OnboardingProgress::dismissChecklist();
    EXPECT_EQ(posts, 1);
    // The same input gave a visible "1/5" earlier, so only the stored dismissal can hide the entry
    // now.
    StatusMenuModel::refreshChecklist(entries, screenOnly, false, {});
    EXPECT_FALSE(checklistOf(entries).visible);
}

TEST_F(StatusMenuTest, ChecklistEntriesLeadToTheirSteps) {
    // Both permissions share one onboarding page, so two entries lead to the same step.
    EXPECT_EQ(StatusMenuModel::stepForChecklistEntry("screen_recording"), OnboardingStep::permissions);
    EXPECT_EQ(StatusMenuModel::stepForChecklistEntry("accessibility"), OnboardingStep::permissions);
    EXPECT_EQ(StatusMenuModel::stepForChecklistEntry("ai_provider"), OnboardingStep::aiProvider);
    EXPECT_EQ(StatusMenuModel::stepForChecklistEntry("first_capture"), OnboardingStep::tryIt);
    EXPECT_EQ(StatusMenuModel::stepForChecklistEntry(""), std::nullopt);
}

TEST_F(StatusMenuTest, ProgressModelEdgeCases) {
    // Numbers outside the known steps give no step; they are not clamped to the nearest one. Zero
    // is a real step and must not be taken for a missing value.
    for (int bad : {5, 7, -1}) {
        store.setValue(OnboardingProgress::resumeStepKey, bad);
        EXPECT_EQ(OnboardingProgress::resumeStep(), std::nullopt) << bad;
    }
    store.setValue(OnboardingProgress::resumeStepKey, 0);
    EXPECT_EQ(OnboardingProgress::resumeStep(), OnboardingStep::welcome);
    OnboardingProgress::finish();
    // Finishing removes the resume position, so nothing is left to resume at.
    EXPECT_FALSE(store.contains(OnboardingProgress::resumeStepKey));

    QStringList posted;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        OnboardingProgress::didChangeNotification, &context,
        [&](const Notification& n) { posted << n.userInfo.value("milestone").toString(); });
    EXPECT_TRUE(OnboardingProgress::recordMilestone(OnboardingMilestone::firstInsert));
    // Only the first recording of a milestone returns true and posts; the repeat changes nothing,
    // hence the single entry in posted.
    EXPECT_FALSE(OnboardingProgress::recordMilestone(OnboardingMilestone::firstInsert));
    EXPECT_EQ(posted, QStringList{"first_insert"});
    const auto items = OnboardingProgress::checklistItems({}, false, OnboardingProgress::reachedMilestones());
    // The first insert is reached but is no checklist item, so the count stays at 0.
    EXPECT_EQ(OnboardingProgress::completedCount(items), 0);
    // Raw names are matched with their case.
    EXPECT_EQ(OnboardingMilestones::fromRawValue("First_capture"), std::nullopt);
    EXPECT_EQ(OnboardingSteps::analyticsName(OnboardingStep::aiProvider), "ai_provider");
    EXPECT_EQ(OnboardingSteps::next(OnboardingStep::tryIt), std::nullopt);
}
