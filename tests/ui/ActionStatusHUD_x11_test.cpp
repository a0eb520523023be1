// The status HUD on a real X server: the pill comes up without taking the keyboard from the application
// in front, a click on it lets Esc and Ctrl+W reach it (which then gives the keyboard back), and a
// finished answer grows out of the pill into the card.
#include "X11TestDriver.h"
#include "platform/Appearance.h"
#include "support/Eventually.h"
#include "ui/ActionStatusHUD.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// A window of another X client: the application the user is working in.
class OtherApplication {
public:
    OtherApplication() {
        c_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 100, 300, 500, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        const char title[] = "Other application";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1,
                            title);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~OtherApplication() {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    uint32_t window() const { return window_; }
    void activate() { xdotool({"windowactivate", "--sync", QString::number(window_)}); }
    // The window that has the X keyboard focus now.
    uint32_t focus() const {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const uint32_t f = r ? r->focus : 0;
        free(r);
        return f;
    }
    // Key presses that reached the window.
    int keysReceived() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS)
                ++keys_;
            free(e);
        }
        return keys_;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0, window_ = 0;
    int keys_ = 0;
};

struct HUDOnX11 : ::testing::Test {
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    int discards = 0;
    void SetUp() override {
        hud.dismiss();
        hud.onDiscard = [this] { ++discards; };
    }
    void TearDown() override {
        hud.onDiscard = nullptr;
        hud.collapseExpanded();
        hud.dismiss();
        Appearance::setReduceMotionOverride(std::nullopt);
    }
    void clickOnPillMessage() {
        auto* message = hud.panel()->findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(message, nullptr);
        const QPoint at = message->mapToGlobal(message->rect().center());
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
};

} // namespace

TEST_F(HUDOnX11, ThePillLeavesTheKeysWhereTheyAreUntilClickedAndGivesThemBackWhenItGoes) {
    for (const QString key : {"Escape", "ctrl+w"}) {
        OtherApplication other;
        other.activate();
        ASSERT_TRUE(waitUntil([&] { return other.focus() == other.window(); }));
        discards = 0;

        hud.show(HUDState::generating(QStringLiteral("Explain"), QStringLiteral("sparkles"), QStringLiteral("m-1"),
                                      std::nullopt, 12));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
        // A focus taken a moment after the pill shows counts: once this program has handled what showing it
        // brought (the exposure included) and the X server has carried out every request that came of it,
        // the server's focus is the answer. The pill is override-redirect, so no window manager acts on it.
        ASSERT_TRUE(Eventually::queuedWorkRan());
        QGuiApplication::sync();
        EXPECT_EQ(other.focus(), other.window()) << "showing the pill took the keyboard";
        const int typedBefore = other.keysReceived();
        xdotool({"key", key});
        EXPECT_TRUE(waitUntil([&] { return other.keysReceived() > typedBefore; }))
            << "the application in front still gets its keys";
        EXPECT_TRUE(hud.isShown());

        clickOnPillMessage();
        ASSERT_TRUE(waitUntil([&] { return other.focus() == uint32_t(hud.panel()->winId()); }))
            << "a click on the pill gives it the keys";
        xdotool({"key", key});
        EXPECT_TRUE(waitUntil([&] { return !hud.isShown(); })) << key.toStdString();
        EXPECT_EQ(discards, 1) << key.toStdString();
        EXPECT_TRUE(waitUntil([&] { return other.focus() == other.window(); }))
            << "the keys go back to the application that had them";
    }
}

TEST_F(HUDOnX11, TheCardGrowsOutOfThePillUnlessMotionIsReduced) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect card = ActionStatusHUD::expandedFrame(area);
    for (const bool reduced : {false, true}) {
        Appearance::setReduceMotionOverride(reduced);
        hud.show(HUDState::generating(QStringLiteral("Explain"), QStringLiteral("sparkles"), QStringLiteral("m-1"),
                                      std::nullopt, 40));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
        const QRect pill = hud.panel()->geometry();

        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(new QLabel(QStringLiteral("The answer")));
        QList<QSize> sizes;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { sizes << hud.panel()->size(); });
        sampler.start(15);
        hud.expand(content, QStringLiteral("Explain"), true);
        sizes << hud.panel()->size();
        (void)QTest::qWaitFor([&] { return hud.panel()->geometry() == card; }, 30000); // judged below
        sampler.stop();

        EXPECT_TRUE(hud.isExpanded());
        EXPECT_EQ(hud.panel()->geometry(), card) << "reduced=" << reduced;
        const bool grew = std::any_of(sizes.cbegin(), sizes.cend(), [&](QSize s) {
            return s.width() > pill.width() && s.width() < card.width() && s.height() > pill.height() &&
                   s.height() < card.height();
        });
        EXPECT_EQ(grew, !reduced) << "sizes between the pill's and the card's";
        if (!reduced) {
            EXPECT_EQ(sizes.first(), pill.size()) << "it starts as the pill";
        } else {
            EXPECT_EQ(sizes.first(), card.size()) << "it jumps to the card";
        }
        hud.collapseExpanded();
    }
}
