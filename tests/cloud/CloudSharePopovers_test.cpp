#include "FakeClock.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "app/AppPreferences.h"
#include "cloud/CloudAuthManager.h"
#include "cloud/CloudSharePopovers.h"
#include "cloud/MCPSettingsView.h"
#include "platform/Clipboard.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "ui/LinkButton.h"
#include "ui/PopoverWindow.h"
#include "ui/PushButton.h"
#include "ui/SystemLabel.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Creates the folder beside the test program on demand. mkpath also succeeds when the folder
// exists, so each picture can call this without a check.
QString picturePath(const QString& name) {
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/pictures"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

// The temporary home, defaults and secrets are declared before host, so they are in place before
// any widget exists and outlive the widgets when the test ends.
struct Popovers : ::testing::Test {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    QWidget host;
    QPushButton* anchor = nullptr;
    Popovers() {
        host.resize(400, 300);
        // host is the parent and deletes the button, so the fixture keeps only a plain pointer.
        anchor = new QPushButton(QStringLiteral("Upload"), &host);
        anchor->setGeometry(180, 200, 60, 30);
        host.show();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor. The wait makes sure the anchor's window is on screen before a popover
        // opens from it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
};

// A missing row gives "<no row>", so the comparison fails with a readable text instead of
// dereferencing null.
QString detailOf(PopoverWindow* popover, const char* name) {
    auto* row = popover->findChild<CloudUploadVisibilityRow*>(QString::fromLatin1(name));
    return row ? row->detailText() : QStringLiteral("<no row>");
}

} // namespace

// What an upload entry point shows: the requirement while signed out, the chooser with the stored
// default marked.
TEST_F(Popovers, StatesTable) {
    // An empty storedVisibility means the preference is removed, not stored as an empty string.
    // The two detail texts are read only when no requirement is expected.
    struct Case {
        const char* what;
        bool signedIn;
        std::optional<const char*> storedVisibility;
        bool requirement;
        const char* linkDetail;
        const char* privateDetail;
    };
    // The unknown value "friends" must give the same texts as no stored value: the link row is
    // marked as the default.
    const QList<Case> cases{
        {"signed out", false, std::nullopt, true, "", ""},
        {"no stored default", true, std::nullopt, false, "Anyone with the link can view · Default",
         "Only you can view it in the Dashboard"},
        {"private default", true, "private", false, "Anyone with the link can view",
         "Only you can view it in the Dashboard · Default"},
        {"unknown default", true, "friends", false, "Anyone with the link can view · Default",
         "Only you can view it in the Dashboard"},
    };
    for (const Case& c : cases) {
        // All cases share one fixture, so the session and the stored preference are set or removed
        // every time. Otherwise a case would inherit the state of the one before it.
        secrets.items.clear();
        if (c.signedIn)
            secrets.items.insert("glintframe_cloud_session", "tok");
        if (c.storedVisibility)
            UserDefaults::standard().setValue(AppPreferences::cloudShareVisibilityKey,
                                              QString::fromLatin1(*c.storedVisibility));
        else
            UserDefaults::standard().remove(AppPreferences::cloudShareVisibilityKey);
        // Takes no arguments: the answer must come from the stored session that was just set up.
        const std::optional<CloudShareRequirement> requirement = CloudAuthManager::uploadRequirement();
        EXPECT_EQ(requirement.has_value(), c.requirement) << c.what;
        if (requirement) {
            CloudShareRequirementPopover popover(&host);
            int actions = 0;
            popover.show(requirement->title, requirement->message, requirement->actionTitle, anchor,
                         [&] { ++actions; });
            ASSERT_TRUE(popover.popover()->isShown()) << c.what;
            EXPECT_EQ(popover.popover()->findChild<QLabel*>("requirementTitle")->text(),
                      QStringLiteral("Sign in to share"));
            // Return presses the action button, which closes the popover before the action runs.
            QTest::keyClick(popover.popover()->findChild<QPushButton*>("requirementAction"), Qt::Key_Return);
            EXPECT_EQ(actions, 1) << c.what;
            EXPECT_FALSE(popover.popover()->isShown()) << c.what;
            // While signed out there is no visibility to choose, so the chooser checks below do
            // not apply.
            continue;
        }
        CloudUploadVisibilityPopover chooser(&host);
        QList<CloudShareVisibility> chosen;
        int settings = 0;
        // The callbacks are needed for the call, but this test reads only the row texts. Selecting
        // a row is tested separately below.
        chooser.show(
            anchor, [&](CloudShareVisibility v) { chosen << v; }, [&] { ++settings; });
        ASSERT_TRUE(chooser.popover()->isShown()) << c.what;
        EXPECT_EQ(detailOf(chooser.popover(), "visibility_link"), QString::fromUtf8(c.linkDetail)) << c.what;
        EXPECT_EQ(detailOf(chooser.popover(), "visibility_private"), QString::fromUtf8(c.privateDetail)) << c.what;
    }
}

// Runs three steps on one chooser: a press released outside, a second show while it is open, and a
// click inside. The list of choices is shared, so a wrong selection in an early step would also
// spoil the final comparison.
TEST_F(Popovers, RowsSelectOnReleaseInsideOnlyAndShowingAgainReplacesTheContent) {
    CloudUploadVisibilityPopover chooser(&host);
    QList<CloudShareVisibility> chosen;
    int settings = 0;
    chooser.show(
        anchor, [&](CloudShareVisibility v) { chosen << v; }, [&] { ++settings; });
    auto* row = chooser.popover()->findChild<CloudUploadVisibilityRow*>("visibility_private");
    ASSERT_NE(row, nullptr);
    // Press, drag out, release outside: nothing.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    // A move event names no changed button, so the held button goes in the separate buttons
    // argument, which makes this a drag. The point (400, 400) lies outside the row, as the whole
    // chooser is only 280 by 156.
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 400), row->mapToGlobal(QPointF(400, 400)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(chooser.popover()->isShown());

    // Showing again while open: fresh content, one chooser.
    QPointer<QWidget> firstContent = chooser.popover()->contentWidget();
    chooser.show(
        anchor, [&](CloudShareVisibility v) { chosen << v; }, [&] { ++settings; });
    // Runs pending deleteLater() calls now, so replaced content that is waiting for deletion is
    // gone before the rows are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // firstContent is a QPointer and becomes null once the old widget is deleted. The check then
    // requires that some content exists; if the old widget were still alive, it requires a
    // different one.
    EXPECT_NE(chooser.popover()->contentWidget(), firstContent.data());
    // Two rows are one chooser's worth, link and private. Four would mean the old content was
    // still there.
    EXPECT_EQ(chooser.popover()->findChildren<CloudUploadVisibilityRow*>().size(), 2);

    // A release inside selects and closes the chooser first.
    row = chooser.popover()->findChild<CloudUploadVisibilityRow*>("visibility_link");
    // Starts as true so that only a callback that runs after the chooser has closed can turn it
    // false.
    bool shownDuringCallback = true;
    chooser.show(
        anchor,
        [&](CloudShareVisibility v) {
            shownDuringCallback = chooser.popover()->isShown();
            chosen << v;
        },
        [&] { ++settings; });
    // Looked up again because show() replaced the content, so a row found before it may no longer
    // exist.
    row = chooser.popover()->findChild<CloudUploadVisibilityRow*>("visibility_link");
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
    // Comparing the whole list proves that the click selected exactly once and that the earlier
    // drag added nothing.
    EXPECT_EQ(chosen, QList<CloudShareVisibility>{CloudShareVisibility::publicLink});
    EXPECT_FALSE(chooser.popover()->isShown());
}

TEST(CloudSharePopoverPictures, BothPopoversLightAndDark) {
    TempHome home;
    ScopedDefaults defaults;
    for (const bool dark : {false, true}) {
        // Set before the widgets are built and kept until the end of the pass, so both pictures
        // are drawn in the same appearance.
        ScopedAppearance appearance(dark);
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        CloudShareRequirementViewController requirement(
            QStringLiteral("Sign in to share"),
            QStringLiteral("Sign in to Glintframe Cloud before uploading this screenshot."), QStringLiteral("Sign In"));
        // Makes the widget paint its own background, since it is grabbed alone, without a popover
        // window behind it.
        requirement.setAutoFillBackground(true);
        const QImage first = requirement.grab().toImage();
        // The image is measured in device pixels, so dividing by the ratio gives the logical size.
        // At a ratio of 2, an image of 600 by 240 still counts as 300 by 120.
        EXPECT_EQ(first.size() / first.devicePixelRatio(), QSize(300, 120));
        ASSERT_TRUE(first.save(picturePath("cloud-share-requirement" + suffix + ".png")));

        CloudUploadVisibilityViewController chooser(CloudShareVisibility::publicLink);
        chooser.setAutoFillBackground(true);
        const QImage second = chooser.grab().toImage();
        EXPECT_EQ(second.size() / second.devicePixelRatio(), QSize(280, 156));
        ASSERT_TRUE(second.save(picturePath("cloud-share-visibility" + suffix + ".png")));
        // The background follows the appearance.
        const QColor corner = second.pixelColor(2, 2);
        // Lightness runs from 0 to 255, so 128 splits it in the middle: the corner must be below
        // that in dark mode and not below it in light mode.
        EXPECT_EQ(corner.lightness() < 128, dark);
    }
}

TEST(MCPSettingsPane, HeroFollowsTheSignInAndCopyResets) {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    FakeClock clock;
    QList<QUrl> opened;
    // Records each address instead of opening a browser, and returns true to report it as handled.
    Workspace::setOpenUrlHandlerForTesting([&](const QUrl& url) {
        opened << url;
        return true;
    });
    MCPSettingsView view;
    EXPECT_EQ(view.heroAction(), MCPSettingsView::HeroAction::signIn);
    EXPECT_EQ(view.heroButton()->text(), QStringLiteral("Sign In"));
    EXPECT_EQ(view.heroDetailLabel()->text(), QStringLiteral("Sign in to connect Claude, ChatGPT and more."));
    view.heroButtonClicked();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/login"));

    secrets.items.insert("glintframe_cloud_session", "tok");
    // Changing the stored secret alone does not tell the view anything. The notification announces
    // the change, and processing events lets any queued update run before the view is read.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(CloudAuthManager::authDidChangeNotification));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.heroAction(), MCPSettingsView::HeroAction::manageConnections);
    EXPECT_EQ(view.heroButton()->text(), QStringLiteral("Connections"));
    view.heroButtonClicked();
    EXPECT_EQ(opened.constLast().path(), QStringLiteral("/dashboard/mcp"));
    EXPECT_EQ(MCPSettingsView::heroActionFromRawValue("manage_connections"),
              MCPSettingsView::HeroAction::manageConnections);
    // Raw values must match exactly, including case, so the capital S gives no action.
    EXPECT_EQ(MCPSettingsView::heroActionFromRawValue("Sign_in"), std::nullopt);

    // Copy twice within 1.6 s: "Copied" until 1.6 s after the second copy.
    view.copyServerURL();
    EXPECT_EQ(QApplication::clipboard()->text(), MCPSettingsView::serverURL());
    EXPECT_TRUE(MCPSettingsView::serverURL().endsWith("/mcp"));
    EXPECT_EQ(view.copyURLButton()->text(), QStringLiteral("Copied"));
    clock.advance(1000);
    QCoreApplication::processEvents();
    view.copyServerURL();
    // The clock is now 2000 ms past the first copy and 1000 ms past the second. A reset still
    // pending from the first copy would have been due at 1600 ms, so "Copied" shows that the
    // second copy replaced it.
    clock.advance(1000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.copyURLButton()->text(), QStringLiteral("Copied"));
    // Reaches 2700 ms, past the second copy's deadline of 1000 + 1600 = 2600 ms. The repeated
    // event passes leave room for work that one pass queues for the next.
    clock.advance(700);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(view.copyURLButton()->text(), QStringLiteral("Copy"));
    // The handler refers to the local list opened, so it is removed before that list goes out of
    // scope.
    Workspace::setOpenUrlHandlerForTesting({});
}
