/*
 * Drives the status panel and its small controls through public calls and simulated input, then
 * checks texts, visible parts, sizes and dismissal. Child widgets are found by object name, so
 * renaming one in the panel breaks these tests. One disabled case writes pictures instead of
 * checking anything.
 */
#include "FakeClock.h"
#include "platform/Appearance.h"
#include "support/Eventually.h"
#include "ui/ActionStatusHUD.h"
#include "ui/HUDPillButton.h"
#include "ui/ModelBadgeView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Reads the widget's own hidden state, not that of its ancestors. A missing child counts as not
// shown, so a wrong name satisfies an expected false and is noticed only where true is expected.
bool shown(QWidget* panel, const char* name) {
    auto* w = panel->findChild<QWidget*>(QString::fromLatin1(name));
    return w && !w->isHidden();
}
QString messageText(QWidget* panel) {
    return panel->findChild<QLabel*>(QStringLiteral("message"))->text();
}
} // namespace

TEST(ActionStatusHUD, StateTable) {
    // Rows are filled by position, so the seven flags in each row must keep the order declared
    // here; a new field in the middle has to be added at the same place in every row.
    struct Row {
        HUDState state;
        QString message;
        bool spinner, statusIcon, name, badge, actionButton, reveal, openLink;
        QString buttonTitle;
    };
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"));
    const QUrl link(QStringLiteral("https://example.test/s/1"));
    // Several neighbouring rows differ in one input to show its effect. Generating with a count of
    // 0 gives the plain message and with 1 the counted one, the last argument of success brings
    // the Inspect button, and an action name of only spaces shows no name.
    const QList<Row> rows = {
        {HUDState::analyzing("Explain", "sparkles", "gpt-x"),
         "Analyzing screenshot…",
         true,
         false,
         true,
         true,
         false,
         false,
         false,
         {}},
        {HUDState::extractingText("Explain", "sparkles", "gpt-x"),
         "Extracting text…",
         true,
         false,
         true,
         true,
         false,
         false,
         false,
         {}},
        {HUDState::uploading("Share"), "Uploading screenshot…", true, false, true, false, false, false, false, {}},
        {HUDState::generating("Explain", "sparkles", "m", std::nullopt, 0),
         "Generating response…",
         true,
         false,
         true,
         true,
         false,
         false,
         false,
         {}},
        {HUDState::generating("Explain", "sparkles", "m", std::nullopt, 1),
         "Generating… (1 chars)",
         true,
         false,
         true,
         true,
         false,
         false,
         false,
         {}},
        {HUDState::success("Explain", "Done", std::nullopt, true), "Done", false, true, true, false, true, false, false,
         "Inspect"},
        {HUDState::success("Explain", "Done", std::nullopt, false),
         "Done",
         false,
         true,
         true,
         false,
         false,
         false,
         false,
         {}},
        {HUDState::saved("Screenshot saved", file),
         "Screenshot saved",
         false,
         true,
         false,
         false,
         false,
         true,
         false,
         {}},
        {HUDState::shared("Share", "Public link copied", link),
         "Public link copied",
         false,
         true,
         true,
         false,
         false,
         false,
         true,
         {}},
        {HUDState::error("Explain", "Capture failed", true), "Capture failed", false, true, true, false, true, false,
         false, "Open Settings"},
        {HUDState::error("   ", "Capture failed", false),
         "Capture failed",
         false,
         true,
         false,
         false,
         false,
         false,
         false,
         {}},
    };
    // One panel goes through all the rows, so a part left visible by an earlier state shows up as
    // a mismatch in a later one.
    ActionStatusHUD hud;
    QWidget* p = hud.panel();
    for (const auto& r : rows) {
        hud.show(r.state);
        // Names the state in each failure message, since the same checks run for every row.
        const std::string what = r.state.description().toStdString();
        EXPECT_EQ(hud.currentMessage(), r.message) << what;
        EXPECT_EQ(messageText(p), r.message) << what;
        EXPECT_EQ(shown(p, "spinner"), r.spinner) << what;
        EXPECT_EQ(shown(p, "statusIcon"), r.statusIcon) << what;
        EXPECT_EQ(shown(p, "actionName"), r.name) << what;
        EXPECT_EQ(shown(p, "modelBadge"), r.badge) << what;
        EXPECT_EQ(shown(p, "actionButton"), r.actionButton) << what;
        EXPECT_EQ(shown(p, "revealFileButton"), r.reveal) << what;
        EXPECT_EQ(shown(p, "openLinkButton"), r.openLink) << what;
        // The discard button has no column in the table because it is expected in every state.
        EXPECT_TRUE(shown(p, "discardButton")) << what;
        // The title is compared only where a button is expected, so rows without one leave it
        // empty.
        if (r.actionButton) {
            EXPECT_EQ(p->findChild<QAbstractButton*>(QStringLiteral("actionButton"))->text(), r.buttonTitle) << what;
        }
        // Near the top of the screen, centred, at least 180 × 36.
        EXPECT_GE(p->width(), 180);
        EXPECT_GE(p->height(), 36);
    }
}

// The first half replaces the state 2000 ms into a delay of 2500 ms. At 3000 ms the old deadline
// has passed, yet the panel must still be shown with no dismissal pending.
TEST(ActionStatusHUD, AutoDismissRunsOnTheClockAndANewStateCancelsIt) {
    FakeClock clock;
    ActionStatusHUD hud;
    hud.show(HUDState::saved("Screenshot saved", QUrl::fromLocalFile("/tmp/x.png")));
    hud.scheduleDismiss(2.5);
    clock.advance(2000);
    hud.show(HUDState::error("Share", "Sign in to share screenshots", false));
    clock.advance(1000);
    // Gives a dismissal that is already queued the chance to run; without this the check below
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(hud.isShown());
    EXPECT_FALSE(hud.hasPendingDismiss());

    hud.scheduleDismiss(2.5);
    // Tests the edge of the delay: still shown after 2499 ms, due with the one millisecond that
    // follows.
    clock.advance(2499);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hud.isShown());
    clock.advance(1);
    // Waits with a limit instead of checking at once, so the panel need not be gone at the very
    // moment the deadline is reached.
    GF_TRY_VERIFY_WITH_TIMEOUT(!hud.isShown(), 2000);
    // The opacity must be full again after the dismissal, or the panel could look faded the next
    // time it is shown.
    EXPECT_DOUBLE_EQ(hud.panel()->windowOpacity(), 1.0);
}

// Goes through a click on the discard button, Escape and Ctrl+W. The panel is shown again before
// each one, and one callback run per action makes the total of 3.
TEST(ActionStatusHUD, DiscardAndEscapeDismissAndRunTheDiscardCallback) {
    ActionStatusHUD hud;
    int discards = 0;
    hud.onDiscard = [&] { ++discards; };
    hud.show(HUDState::analyzing("Explain", "sparkles", ""));
    QTest::mouseClick(hud.panel()->findChild<QAbstractButton*>(QStringLiteral("discardButton")), Qt::LeftButton);
    EXPECT_FALSE(hud.isShown());
    hud.show(HUDState::analyzing("Explain", "sparkles", ""));
    QTest::keyClick(hud.panel(), Qt::Key_Escape);
    EXPECT_FALSE(hud.isShown());
    hud.show(HUDState::analyzing("Explain", "sparkles", ""));
    QTest::keyClick(hud.panel(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(discards, 3);
}

// A small screen limits the frame: 300 by 150 gives 280 by 100, which is 20 less in width and 50
// less in height. The large screen gives 520 by 380, far below its own size.
TEST(ActionStatusHUD, ExpandedFrameFitsTheScreen) {
    EXPECT_EQ(ActionStatusHUD::expandedFrame(QRect(0, 0, 300, 150)).size(), QSize(280, 100));
    EXPECT_EQ(ActionStatusHUD::expandedFrame(QRect(0, 0, 1920, 1080)).size(), QSize(520, 380));
}

TEST(HUDControls, PillSizeAndBadgeText) {
    HUDPillButton pill(QStringLiteral("OK"));
    EXPECT_EQ(pill.sizeHint(), QSize(50, 22));
    EXPECT_DOUBLE_EQ(pill.backgroundAlpha(), 0.08);
    ModelBadgeView badge;
    // A name made only of spaces counts as empty and hides the badge. The next name brings the
    // badge back and is shown without its surrounding spaces.
    badge.configure(QStringLiteral("   "));
    EXPECT_TRUE(badge.isHidden());
    badge.configure(QStringLiteral("  claude-x  "));
    EXPECT_FALSE(badge.isHidden());
    EXPECT_EQ(badge.displayedText(), QStringLiteral("claude-x"));
    // Eighty wide letters have to be shortened. Only the presence of the ellipsis, U+2026, is
    // checked, so the place of the cut may vary with the font.
    badge.configure(QString(80, QChar(u'm')));
    EXPECT_TRUE(badge.displayedText().contains(QChar(0x2026)));
}

// Pictures of every state in both appearances, for a person to look at: GF_HUD_PICTURES=folder
// test_ai --gtest_also_run_disabled_tests --gtest_filter=ActionStatusHUD.DISABLED_PicturesOfEachState
TEST(ActionStatusHUD, DISABLED_PicturesOfEachState) {
    const QString folder = qEnvironmentVariable("GF_HUD_PICTURES");
    // Running all disabled tests without the variable skips this one, so no pictures are written
    // to an unintended place.
    if (folder.isEmpty())
        GTEST_SKIP() << "set GF_HUD_PICTURES to write the pictures";
    QDir().mkpath(folder);
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"));
    const QList<QPair<QString, HUDState>> states = {
        {"analyzing", HUDState::analyzing("Explain", "sparkles", "gpt-4.1-mini")},
        {"extracting", HUDState::extractingText("Translate", "text.viewfinder", "llama3")},
        {"uploading", HUDState::uploading("Share")},
        {"generating", HUDState::generating("Explain", "sparkles", "gpt-4.1-mini", std::nullopt, 128)},
        {"success", HUDState::success("Explain", "Answer ready", std::nullopt, true)},
        {"saved", HUDState::saved("Screenshot saved", file)},
        {"shared", HUDState::shared("", "Public link copied", QUrl("https://example.test/s/1"))},
        {"error", HUDState::error("Share", "Sign in to share screenshots", true)},
    };
    for (bool dark : {false, true}) {
        // Set before the panel is created, so that its widgets start out in this appearance.
        QApplication::setPalette(Appearance::standardPalette(dark));
        ActionStatusHUD hud;
        for (const auto& [name, state] : states) {
            hud.show(state);
            // The extra 24 pixels leave a margin of 12 on each side, matching the offset at which
            // the panel is rendered.
            QImage image(hud.panel()->size() + QSize(24, 24), QImage::Format_ARGB32);
            image.fill(dark ? QColor(60, 60, 70) : QColor(200, 205, 215));
            hud.panel()->render(&image, QPoint(12, 12));
            image.save(QDir(folder).filePath(QStringLiteral("hud-%1-%2.png").arg(name, dark ? "dark" : "light")));
        }
    }
    // The palette belongs to the whole application, so the light one is put back for tests that
    // run later in the same process.
    QApplication::setPalette(Appearance::standardPalette(false));
}

// A failure is read in full: the reason wraps and the pill grows, where other states keep one line.
TEST(ActionStatusHUDMessage, AnErrorReasonIsWhollyReadable) {
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    const QString reason = QStringLiteral(
        "Screenshot not saved: The save folder “/tmp/a/rather/long/path/to/the/folder/of/screenshots/that/vanished” no "
        "longer exists. Create it again, or remove “capture_save_directory” from defaults.json.");
    hud.show(HUDState::error(QStringLiteral("Save"), reason, false));
    auto* message = hud.panel()->findChild<QLabel*>(QStringLiteral("message"));
    // Stops the test here if the label is missing, because the pointer is used from the next line
    // on.
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), reason) << "nothing is cut off";
    EXPECT_TRUE(message->wordWrap());
    const int lineHeight = QFontMetrics(message->font()).lineSpacing();
    // Asks for room for three lines with 2 pixels of tolerance: a line spacing of 16 needs a
    // height of at least 46.
    EXPECT_GE(message->height(), 3 * lineHeight - 2) << "every line has room";
    EXPECT_GT(hud.panel()->height(), 36);

    // Returns the same panel to a short state: the label must stop wrapping and the height must
    // drop to 36, so nothing of the tall error layout may remain.
    hud.show(HUDState::saved(QStringLiteral("Screenshot saved"), QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))));
    EXPECT_FALSE(message->wordWrap());
    EXPECT_EQ(hud.panel()->height(), 36);
    hud.dismiss();
}
