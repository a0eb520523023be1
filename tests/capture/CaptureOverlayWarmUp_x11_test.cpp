#include "CaptureX11Fixture.h"
#include "capture/overlay/CaptureOverlayWarmUp.h"
#include "capture/overlay/CaptureWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// Every window shown while it is installed, with where it was when it showed.
class ShownWindows : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    QList<QRect> onScreen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                for (QScreen* screen : QGuiApplication::screens())
                    if (screen->geometry().intersects(widget->frameGeometry()))
                        onScreen.append(widget->frameGeometry());
        }
        return QObject::eventFilter(watched, event);
    }
};

class CaptureOverlayWarmUpX11 : public CaptureX11Fixture {};

TEST_F(CaptureOverlayWarmUpX11, ShowsNothingAndLeavesTheKeyboardFree) {
    ShownWindows shown;
    bool finished = false;
    CaptureOverlayWarmUp::start([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }, 30000));
    EXPECT_TRUE(shown.onScreen.isEmpty()) << "a window showed on a screen at " << shown.onScreen.size() << " places";
    EXPECT_EQ(visibleCaptureWindows(), 0);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_TRUE(anotherClientCanGrabKeyboard());
    EXPECT_FALSE(openOverlay());
}

// The hot key goes in while the warm-up has only begun: the capture opens with its stills, and the rest
// of the warm-up leaves the open overlay alone.
TEST_F(CaptureOverlayWarmUpX11, AHotKeyPressedDuringTheWarmUpStillCaptures) {
    bool finished = false;
    CaptureOverlayWarmUp::start([&] { finished = true; });
    // Sent without turning the event loop, so it is waiting when the first step runs.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+shift+s")}), 0);
    ASSERT_TRUE(waitUntil([] { return openOverlay() && visibleCaptureWindows() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return finished; }, 30000));
    CaptureOverlayController* overlay = openOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(visibleCaptureWindows(), int(QGuiApplication::screens().size()));
    ASSERT_FALSE(overlay->views().isEmpty());
    const QImage still = overlay->views().first()->backgroundImage();
    EXPECT_FALSE(still.isNull());
    EXPECT_EQ(still.size(), QGuiApplication::primaryScreen()->geometry().size() *
                                QGuiApplication::primaryScreen()->devicePixelRatio());
    EXPECT_FALSE(anotherClientCanGrabKeyboard()) << "the overlay holds the keyboard";

    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([] { return !openOverlay(); }));
    EXPECT_EQ(visibleCaptureWindows(), 0);
}

} // namespace
