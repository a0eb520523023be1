#include "CaptureX11Fixture.h"
#include "Eventually.h"
#include "annotation/AnnotationCustomColorPickerView.h"
#include "annotation/AnnotationInlineTextField.h"
#include "annotation/AnnotationScreenColorSampler.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/chrome/CaptureToolbarToolTip.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "capture/chrome/TextEffectButton.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "capture/overlay/CaptureWindow.h"
#include "core/Hotkeys.h"
#include "ui/PopoverWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QRegion>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

double dpr() {
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

class CaptureOverlayX11 : public CaptureX11Fixture {
protected:
    void startWithHotKey() {
        xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+s")});
        ASSERT_TRUE(waitUntil([] { return openOverlay() && visibleCaptureWindows() > 0; }));
        EXPECT_EQ(visibleCaptureWindows(), int(QGuiApplication::screens().size()));
        ASSERT_TRUE(waitUntil(captureWindowHoldsTheKeyboard)) << "the overlay never took the keyboard";
    }
    // The capture hot key, an area dragged out, the text tool (T) and a click at 400,300: the overlay with a
    // new text field taking the keys.
    void startATextAt400x300(CaptureOverlayController*& overlay, CaptureOverlayView*& view) {
        startWithHotKey();
        overlay = openOverlay();
        ASSERT_TRUE(overlay);
        view = overlay->views().first();
        drag({300, 200}, {700, 500});
        ASSERT_TRUE(view->selectionRect());
        xdotool({QStringLiteral("key"), QStringLiteral("t")});
        ASSERT_TRUE(waitUntil([&] { return view->activeTool() == AnnotationTool::text; }, 30000));
        xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300"), QStringLiteral("click"),
                 QStringLiteral("1")});
        ASSERT_TRUE(waitUntil([&] { return view->activeTextField() != nullptr; }, 30000));
    }
};

TEST_F(CaptureOverlayX11, hotKeyDragArrowAndReturnReachTheEngineWithTheCrop) {
    // Something light on the screen, so that the veil shows.
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    backdrop.setPalette(QPalette(QColor(230, 230, 225)));
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(waitUntilShownOnScreen(&backdrop));

    QSignalSpy confirmed(&CaptureEngine::shared(), &CaptureEngine::selectionConfirmed);
    startWithHotKey();
    CaptureOverlayController* overlay = openOverlay();
    ASSERT_TRUE(overlay);
    ASSERT_FALSE(overlay->views().isEmpty());
    CaptureOverlayView* view = overlay->views().first();

    drag({300, 200}, {700, 500});
    ASSERT_TRUE(view->selectionRect());
    const double h = view->height();
    EXPECT_EQ(*view->selectionRect(), QRectF(300, h - 500, 400, 300)); // y-up points
    xdotool({QStringLiteral("key"), QStringLiteral("a")});
    EXPECT_EQ(view->activeTool(), AnnotationTool::arrow);
    drag({350, 250}, {600, 400});
    EXPECT_EQ(view->canvas().items.size(), 1);

    // The picture of the overlay as the user sees it: the clear selection with its arrow in a dimmed
    // screen, the toolbar under the selection and the properties bar of the arrow tool under that.
    ASSERT_TRUE(view->toolbarView()->isVisible());
    ASSERT_TRUE(view->propertiesBarView()->isVisible());
    EXPECT_GT(view->toolbarView()->geometry().top(), 500);
    EXPECT_GT(view->propertiesBarView()->geometry().top(), view->toolbarView()->geometry().bottom());
    const QImage picture = view->window()->grab().toImage();
    picture.save(QStringLiteral("overlay-mid-selection.png"));
    const QImage still = view->backgroundImage();
    const QPoint inside(320 * dpr(), 450 * dpr()), outside(100 * dpr(), 100 * dpr());
    EXPECT_EQ(picture.pixelColor(inside), still.pixelColor(inside));
    EXPECT_LT(picture.pixelColor(outside).lightness(), still.pixelColor(outside).lightness() - 40);

    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return confirmed.size() == 1; }));
    EXPECT_EQ(confirmed.first().at(0).toString(), QStringLiteral("copy"));
    EXPECT_EQ(confirmed.first().at(1).toRect(), QRect(QPoint(300, 200) * dpr(), QSize(400, 300) * dpr()));
    EXPECT_FALSE(openOverlay());
    EXPECT_EQ(visibleCaptureWindows(), 0);
}

// The overlay's bars and rail, in view coordinates.
QRegion overlayChrome(CaptureOverlayView* view) {
    QRegion chrome;
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->geometry() != view->rect())
            chrome += child->geometry();
    return chrome;
}

// Where the screen differs from the overlay drawn afresh, outside its bars and rail (which fade in and
// out on their own time), in device pixels.
QRegion staleOverlayPixels(CaptureOverlayView* view) {
    QWidget* window = view->window();
    const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect where(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, where.x(), where.y(), where.width(), where.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (fresh.size() != shown.size())
        return QRegion(fresh.rect());
    QRegion chrome;
    for (const QRect& bar : overlayChrome(view))
        chrome += QRect(view->mapTo(window, bar.topLeft()) * dpr(), bar.size() * dpr()).adjusted(-2, -2, 2, 2);
    QRegion stale;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if (a[x] != b[x] && !chrome.contains(QPoint(x, y)))
                stale += QRect(x, y, 1, 1);
    }
    return stale;
}

// While an area is dragged out, resized by its corner and moved, a step repaints only where the
// selection, its handles and its size label were and are, and what the screen shows is the overlay as
// a whole repaint would draw it: nothing of an earlier, larger selection is left behind.
TEST_F(CaptureOverlayX11, aDraggedSelectionRepaintsOnlyAroundItselfAndLeavesNothingBehind) {
    PatternWindow pattern(QGuiApplication::primaryScreen()->geometry().size());
    pattern.move(0, 0);
    pattern.show();
    ASSERT_TRUE(waitUntilShownOnScreen(&pattern));
    startWithHotKey();
    CaptureOverlayView* view = openOverlay()->views().first();
    QWidget* drawing = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (QByteArray(child->metaObject()->className()) == "CaptureOverlayDrawingView")
            drawing = child;
    ASSERT_TRUE(drawing);
    struct PaintWatch : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch;
    drawing->installEventFilter(&watch);
    auto move = [](QPoint p) { xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}); };
    auto press = [](QPoint p) {
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("mousedown"),
                 QStringLiteral("1")});
    };
    auto release = [] { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); };
    // Each step's repaint stays within the selections before and after it, with room for the handles and
    // the label (which can sit above or below), and where the bars and the rail were and are (what a
    // moved bar uncovers is repainted under it).
    QRegion chromeBefore;
    auto startStep = [&] {
        chromeBefore = overlayChrome(view);
        watch.painted = {};
    };
    auto expectRepaintWithin = [&](QRect before, QRect after, const char* step) {
        QRegion allowed = QRegion((before | after).adjusted(-20, -30, 200, 30)) + chromeBefore + overlayChrome(view);
        ASSERT_TRUE(waitUntil([&] { return !watch.painted.isEmpty(); })) << step << ": nothing was repainted";
        const QRect outside = (watch.painted - allowed).boundingRect();
        EXPECT_TRUE(outside.isEmpty()) << step << ": repainted as far as " << outside.x() << "," << outside.y() << " "
                                       << outside.width() << "x" << outside.height();
        QRegion stale;
        EXPECT_TRUE(waitUntil([&] { return (stale = staleOverlayPixels(view)).isEmpty(); }))
            << step << ": the screen shows what an earlier step drew at " << stale.boundingRect().x() << ","
            << stale.boundingRect().y() << " " << stale.boundingRect().width() << "x"
            << stale.boundingRect().height();
    };

    // The pointer goes on to `to` with the button held; the selection was `before` and becomes `after`.
    auto step = [&](QPoint to, QRect before, QRect after, const char* name) {
        startStep();
        move(to);
        expectRepaintWithin(before, after, name);
    };
    auto letGo = [&] {
        release();
        ASSERT_TRUE(waitUntil(pointerReleased));
    };

    press({300, 200});
    move({700, 500});
    ASSERT_TRUE(waitUntil([&] { return view->selectionRect().has_value(); }));
    ASSERT_TRUE(waitUntilShownOnScreen(view->window()));
    ASSERT_NO_FATAL_FAILURE(step({900, 650}, QRect(300, 200, 400, 300), QRect(300, 200, 600, 450), "growing"));
    ASSERT_NO_FATAL_FAILURE(step({500, 400}, QRect(300, 200, 600, 450), QRect(300, 200, 200, 200), "shrinking"));
    ASSERT_NO_FATAL_FAILURE(letGo());

    // The lower right corner, pulled out.
    press({500, 400});
    ASSERT_NO_FATAL_FAILURE(step({650, 520}, QRect(300, 200, 200, 200), QRect(300, 200, 350, 320), "resizing"));
    ASSERT_NO_FATAL_FAILURE(letGo());

    // The whole selection, carried down and left.
    press({450, 350});
    ASSERT_NO_FATAL_FAILURE(step({350, 450}, QRect(300, 200, 350, 320), QRect(200, 300, 350, 320), "moving"));
    ASSERT_NO_FATAL_FAILURE(letGo());
    EXPECT_EQ(*view->selectionRect(), QRectF(200, view->height() - 620, 350, 320));
}

TEST_F(CaptureOverlayX11, escapeClosesEveryWindowAndReleasesTheKeyboard) {
    startWithHotKey();
    EXPECT_FALSE(anotherClientCanGrabKeyboard()) << "the overlay holds the keyboard while open";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([] { return !openOverlay(); }));
    EXPECT_EQ(visibleCaptureWindows(), 0);
    EXPECT_TRUE(waitUntil([] { return anotherClientCanGrabKeyboard(); }, 30000));
}

// A popover or the eyedropper takes the keyboard while it is up; once it has gone, the overlay's keys
// (tool letters, Escape) work again.
TEST_F(CaptureOverlayX11, keysWorkAgainAfterEachPopoverAndTheEyedropper) {
    startWithHotKey();
    CaptureOverlayController* overlay = openOverlay();
    ASSERT_TRUE(overlay);
    CaptureOverlayView* view = overlay->views().first();
    drag({300, 200}, {700, 500});
    ASSERT_TRUE(view->selectionRect());
    CapturePropertiesBarView* bar = view->propertiesBarView();
    QWidget* overlayWindow = view->window();
    // Keys are pressed once the overlay has them back, as a user who sees a popover go types on.
    auto keysReachTheOverlay = [&] { return waitUntil([&] { return keysGoTo(overlayWindow); }, 30000); };
    auto typeTool = [&](const char* key, AnnotationTool expected) {
        if (!keysReachTheOverlay())
            return false;
        xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        return waitUntil([&] { return view->activeTool() == expected; }, 30000);
    };
    auto closePopups = [] {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    };
    ASSERT_TRUE(typeTool("r", AnnotationTool::rect)) << "keys reach the overlay to begin with";

    // The colour popover, closed with Escape as a user does.
    bar->customColorClicked();
    ASSERT_TRUE(waitUntil([&] { return bar->colorPopover()->isVisible(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() && keyboardIsGrabbed(); }, 30000))
        << "the popover never took the keyboard";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return !bar->colorPopover()->isVisible(); }, 30000));
    ASSERT_TRUE(openOverlay()) << "Escape closed the popover only";
    EXPECT_TRUE(typeTool("o", AnnotationTool::ellipse)) << "after the colour popover";

    // The eyedropper, cancelled with Escape.
    bar->customColorClicked();
    ASSERT_TRUE(waitUntil([&] { return bar->colorPopover()->isVisible(); }, 30000));
    bar->colorPickerView()->eyedropperClicked();
    ASSERT_TRUE(waitUntil([&] {
        AnnotationScreenColorSampler* sampler = bar->colorPickerView()->colorSampler();
        return sampler && !sampler->overlayWindows().isEmpty();
    })) << "the eyedropper never showed";
    ASSERT_TRUE(waitUntil([&] { return QWidget::keyboardGrabber() && keyboardIsGrabbed(); }, 30000))
        << "the eyedropper never took the keyboard";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil(
        [&] {
            AnnotationScreenColorSampler* sampler = bar->colorPickerView()->colorSampler();
            return !sampler || sampler->overlayWindows().isEmpty();
        },
        30000))
        << "Escape ended the eyedropper";
    closePopups();
    ASSERT_TRUE(openOverlay());
    EXPECT_TRUE(typeTool("l", AnnotationTool::line)) << "after the eyedropper";

    // The text background colour popover.
    ASSERT_TRUE(typeTool("t", AnnotationTool::text));
    for (TextEffectButton* b : bar->textEffectButtons())
        if (b->effect() == TextEffect::background)
            bar->textEffectClicked(b);
    bar->textEffectColorClicked();
    if (waitUntil([&] { return bar->textBgPopover()->isVisible(); }, 30000)) {
        closePopups();
        EXPECT_TRUE(typeTool("p", AnnotationTool::pen)) << "after the text background popover";
    } else {
        ADD_FAILURE() << "the text background popover did not open";
    }

    // Escape still ends the capture.
    ASSERT_TRUE(keysReachTheOverlay());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([] { return !openOverlay(); }, 30000));
}

} // namespace

// Typing at once after a click with the text tool, as a quick hand does: every key goes into the new
// field, none to the one-letter shortcuts (a space would copy and close the capture, "o" pick the oval).
TEST_F(CaptureOverlayX11, keysTypedRightAfterATextClickGoIntoTheField) {
    startWithHotKey();
    CaptureOverlayController* overlay = openOverlay();
    ASSERT_TRUE(overlay);
    CaptureOverlayView* view = overlay->views().first();
    drag({300, 200}, {700, 500});
    ASSERT_TRUE(view->selectionRect());
    ASSERT_TRUE(waitUntil([&] { return keysGoTo(view->window()); }, 30000));
    xdotool({QStringLiteral("key"), QStringLiteral("t")});
    ASSERT_TRUE(waitUntil([&] { return view->activeTool() == AnnotationTool::text; }, 30000));

    // Click and keys in one burst: the overlay sees them all in the same pass of its event loop.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("350"), QStringLiteral("click"),
             QStringLiteral("1"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("0"),
             QStringLiteral("so vast")});
    ASSERT_TRUE(waitUntil(
        [&] { return view->activeTextField() && view->activeTextField()->stringValue() == "so vast"; }, 30000))
        << "field: " << (view->activeTextField() ? view->activeTextField()->stringValue().toStdString() : "none");
    ASSERT_EQ(openOverlay(), overlay) << "a typed space copied and closed the capture";
    EXPECT_EQ(view->activeTool(), AnnotationTool::text);

    view->commitTextEditing(true);
    ASSERT_EQ(view->canvas().items.size(), 1);
    EXPECT_EQ(view->canvas().items.first().geometry.text(), "so vast");
}

// After a text is typed and committed with Return, the next click with the text or the counter tool
// starts the next item: the new text is not left selected, so the click is not spent on taking the
// selection away, and the letters typed next go into the new field instead of switching tools (a
// space or Return would copy and close the capture).
TEST_F(CaptureOverlayX11, aClickAfterACommittedTextStartsTheNextTextOrCounter) {
    struct Case {
        const char* name;
        AnnotationTool next;
    };
    for (const Case& c : {Case{"text", AnnotationTool::text}, Case{"counter", AnnotationTool::counter}}) {
        SCOPED_TRACE(c.name);
        CaptureOverlayController* overlay = nullptr;
        CaptureOverlayView* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(startATextAt400x300(overlay, view));
        xdotool({QStringLiteral("type"), QStringLiteral("one")});
        ASSERT_TRUE(waitUntil(
            [&] { return view->activeTextField() && view->activeTextField()->stringValue() == QStringLiteral("one"); },
            30000));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(waitUntil([&] { return !view->activeTextField() && view->canvas().items.size() == 1; }, 30000));

        if (c.next == AnnotationTool::counter) {
            CaptureToolbarButton* counter = view->toolbarView()->toolButtons().value(AnnotationTool::counter);
            ASSERT_TRUE(counter);
            const QPoint at = counter->mapToGlobal(counter->rect().center());
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
            ASSERT_TRUE(waitUntil([&] { return view->activeTool() == AnnotationTool::counter; }, 30000));
        }
        xdotool({QStringLiteral("mousemove"), QStringLiteral("450"), QStringLiteral("420"), QStringLiteral("click"),
                 QStringLiteral("1")});
        ASSERT_TRUE(waitUntil([&] { return view->activeTextField() != nullptr; }, 30000))
            << "the click only took the selection away";
        xdotool({QStringLiteral("type"), QStringLiteral("two")});
        ASSERT_TRUE(waitUntil(
            [&] { return view->activeTextField() && view->activeTextField()->stringValue() == QStringLiteral("two"); },
            30000))
            << "the text field ended before the letters arrived";
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(waitUntil([&] { return !view->activeTextField() && view->canvas().items.size() == 2; }, 30000));
        EXPECT_EQ(openOverlay(), overlay) << "the capture was copied and closed";
        EXPECT_EQ(view->canvas().items.first().geometry.text(), QStringLiteral("one"));
        const AnnotationItem& last = view->canvas().items.last();
        EXPECT_EQ(c.next == AnnotationTool::counter ? last.counterLabel : last.geometry.text(), QStringLiteral("two"));
        overlay->close();
        CaptureEngine::shared().discardActiveCapture();
        ASSERT_TRUE(waitUntil([] { return !openOverlay() && visibleCaptureWindows() == 0; }, 30000));
    }
}

// A toolbar tip that goes while a text is typed (the pointer left its button for the canvas) leaves the
// keyboard where it is: the letters typed next still go into the new text.
TEST_F(CaptureOverlayX11, aTipGoingWhileATextIsTypedKeepsTheText) {
    CaptureOverlayController* overlay = nullptr;
    CaptureOverlayView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(startATextAt400x300(overlay, view));
    // The toolbar button's tip, as it shows over the overlay and goes when the pointer leaves.
    auto* tip = new CaptureToolbarToolTip(QStringLiteral("Counter"), false, view->window());
    tip->show();
    ASSERT_TRUE(waitUntil([&] { return tip->isVisible(); }, 30000));
    tip->hide();
    tip->deleteLater();
    ASSERT_TRUE(Eventually::queuedWorkRan());
    ASSERT_TRUE(view->activeTextField()) << "the tip's going ended the text";
    xdotool({QStringLiteral("type"), QStringLiteral("kept")});
    EXPECT_TRUE(waitUntil(
        [&] { return view->activeTextField() && view->activeTextField()->stringValue() == QStringLiteral("kept"); },
        30000));
    overlay->close();
    CaptureEngine::shared().discardActiveCapture();
    ASSERT_TRUE(waitUntil([] { return !openOverlay() && visibleCaptureWindows() == 0; }, 30000));
}
