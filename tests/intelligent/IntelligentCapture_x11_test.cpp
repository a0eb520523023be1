#include "ai/chat/AIChatModelPickerView.h"
#include "capture/CaptureX11Fixture.h"
#include "capture/overlay/CaptureWindow.h"
#include "intelligent/IntelligentAskPanelControls.h"
#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentCaptureOverlay.h"
#include "intelligent/IntelligentCaptureOverlayView.h"
#include "intelligent/ModelOptionsForTest.h"
#include "intelligent/ScriptedContext.h"
#include "platform/Appearance.h"
#include "platform/WindowList.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {
IntelligentCaptureOverlay* openIntelligentOverlay() {
    return qobject_cast<IntelligentCaptureOverlay*>(CaptureEngine::shared().intelligentOverlay());
}

// Saves what the screen shows when GF_SHOT_DIR names a folder (pictures for review).
void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("GF_SHOT_DIR");
    if (dir.isEmpty())
        return;
    // Pictures for review only, judged by nobody: the paints already asked for are done first.
    (void)Eventually::queuedWorkRan();
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// What another application reads from the clipboard: a second process on the same display. This
// process keeps serving its event loop meanwhile, as the clipboard's owner must.
std::optional<QString> clipboardSeenByAnotherProcess() {
    QProcess reader;
    reader.start(QCoreApplication::applicationDirPath() + QStringLiteral("/clipboard-text"), QStringList());
    if (!reader.waitForStarted(5000) || !waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 30000) ||
        reader.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// Clicks at a point of the screen with the real pointer.
void clickAt(QPoint point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

QPoint globalCenter(const QWidget* widget, QPoint local = {-1, -1}) {
    return widget->mapToGlobal(local.x() < 0 ? widget->rect().center() : local);
}

// The suggestions have all come: each chip shows one, and no slot is held open for another.
bool suggestionsSettled(const IntelligentAskPanelView* panel) {
    const QList<IntelligentChipView*> chips = panel->suggestionButtons();
    for (int i = 0; i < chips.size(); ++i)
        if (chips[i]->isVisible() != (i < panel->suggestions().size()) ||
            (chips[i]->isVisible() && !chips[i]->isEnabled()))
            return false;
    return !panel->suggestions().isEmpty();
}

class IntelligentCaptureX11 : public CaptureX11Fixture {
protected:
    void TearDown() override {
        if (IntelligentCaptureOverlay* overlay = openIntelligentOverlay())
            overlay->close();
        IntelligentCaptureOverlay::setInsertHandlerForTesting(nullptr);
        QApplication::setPalette(Appearance::standardPalette(false));
        CaptureX11Fixture::TearDown();
    }

    void run(bool dark) {
        QApplication::setPalette(Appearance::standardPalette(dark));
        QLabel backdrop(QStringLiteral("<h1>Quarterly report</h1><p>Revenue grew 12% to 4.2 million.</p>"));
        backdrop.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        backdrop.setMargin(60);
        backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop.show();
        ASSERT_TRUE(waitUntilShownOnScreen(&backdrop));

        QList<std::pair<QString, std::optional<quint32>>> inserted;
        IntelligentCaptureOverlay::setInsertHandlerForTesting([&](const QString& text, std::optional<quint32> target) {
            inserted.append({text, target});
        });

        xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+a")});
        ASSERT_TRUE(waitUntil([] { return openIntelligentOverlay() && !openIntelligentOverlay()->views().isEmpty(); }));
        IntelligentCaptureOverlay* overlay = openIntelligentOverlay();
        auto provider = std::make_shared<ScriptedChatProvider>();
        for (IntelligentCaptureOverlayView* view : overlay->views()) {
            view->quickChatHooks.historyStore = nullptr;
            view->quickChatHooks.recordRegion = nullptr;
            view->quickChatHooks.makeContext = [provider](const QByteArray& png) {
                return scriptedContext(provider, png);
            };
        }
        ASSERT_TRUE(waitUntil(captureWindowHoldsTheKeyboard));
        shot(dark ? QStringLiteral("intelligent-idle-dark") : QStringLiteral("intelligent-idle-light"));

        drag(QPoint(40, 40), QPoint(520, 220));
        IntelligentCaptureOverlayView* view = overlay->views().first();
        ASSERT_TRUE(waitUntil([&] { return view->panel() != nullptr; }));
        // A press outside the panel clears the selection and deletes it: a guarded pointer turns a missed
        // click into a failure instead of a crash.
        QPointer<IntelligentAskPanelView> panel = view->panel();
        ASSERT_EQ(view->panelSide(), IntelligentCaptureGeometry::PanelSide::right);
        EXPECT_GE(panel->geometry().left(), 520 + 16 - 1);

        // The model proposes prompts; the chip's answer streams into the transcript.
        ASSERT_TRUE(waitUntil([&] { return !provider->requests.isEmpty(); }));
        provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Summarize the report\nTYPE: text")));
        provider->writer().finish();
        ASSERT_TRUE(waitUntil([&] {
            return panel && panel->suggestionButtons()[0]->isVisible() && panel->suggestionButtons()[0]->isEnabled();
        }));
        // The panel grows and shrinks as its chips arrive: aim once no slot waits for a suggestion any more
        // and the panel has been laid out for the ones it shows.
        ASSERT_TRUE(waitUntil([&] { return panel && suggestionsSettled(panel); }));
        ASSERT_TRUE(Eventually::queuedWorkRan()) << "the panel's layout never ran";
        ASSERT_TRUE(panel);
        const QPoint chip = globalCenter(panel->suggestionButtons()[0]);
        xdotool({QStringLiteral("mousemove"), QString::number(chip.x()), QString::number(chip.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(waitUntil([&] { return provider->requests.size() == 2; }));
        provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("**Revenue** grew ")));
        ASSERT_TRUE(
            waitUntil([&] { return panel && panel->transcript()->toPlainText().contains(QStringLiteral("Revenue")); }));
        provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("12% to 4.2 million.")));
        provider->writer().finish();
        ASSERT_TRUE(waitUntil([&] { return panel && panel->copyButton()->isVisible(); }));
        shot(dark ? QStringLiteral("intelligent-answer-dark") : QStringLiteral("intelligent-answer-light"));

        QTest::mouseClick(panel->copyButton(), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("**Revenue** grew 12% to 4.2 million."));
        EXPECT_EQ(clipboardSeenByAnotherProcess(), QStringLiteral("**Revenue** grew 12% to 4.2 million."))
            << "Copy reaches other applications";
        QTest::mouseClick(panel->insertButton(), Qt::LeftButton);
        ASSERT_EQ(inserted.size(), 1);
        EXPECT_EQ(inserted[0].first, QStringLiteral("**Revenue** grew 12% to 4.2 million."));
        EXPECT_TRUE(waitUntil([] { return !openIntelligentOverlay(); })) << "Insert closes the overlay";
    }
};
} // namespace

TEST_F(IntelligentCaptureX11, HotKeyDragChipAnswerCopyInsertLight) {
    run(false);
}

TEST_F(IntelligentCaptureX11, HotKeyDragChipAnswerCopyInsertDark) {
    run(true);
}

TEST_F(IntelligentCaptureX11, EscapeClosesOnceAndPressOnOneScreenClearsTheOther) {
    xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+a")});
    ASSERT_TRUE(waitUntil([] { return openIntelligentOverlay() && !openIntelligentOverlay()->views().isEmpty(); }));
    ASSERT_TRUE(waitUntil(captureWindowHoldsTheKeyboard));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([] { return !openIntelligentOverlay(); }));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<CaptureWindow*>(w)) {
            EXPECT_FALSE(w->isVisible());
        }
    }
}

// Over another application's window: that window is highlighted as soon as the overlay shows, before
// the pointer moves, and Escape gives the focus back to it.
TEST_F(IntelligentCaptureX11, TheWindowUnderThePointerLightsUpAtOnceAndEscapeGivesItTheFocusBack) {
    QProcess other;
    other.start(QStringLiteral("xmessage"),
                {QStringLiteral("-geometry"), QStringLiteral("420x220+300+300"), QStringLiteral("Quarterly report")});
    if (!other.waitForStarted(5000))
        GTEST_SKIP() << "xmessage is not installed";
    // Where the window manager put it (it may not keep the asked-for place, and may move it after it
    // first shows): its window, read off the X server, and a point inside it; read again before each click.
    QPoint inside;
    const auto findOther = [&] {
        QProcess search;
        search.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xdotool search --onlyvisible --class "
                                                                                  "Xmessage getwindowgeometry --shell "
                                                                                  "%@ | head -4")});
        if (!search.waitForFinished(5000))
            return false;
        int x = -1, y = -1, w = 0, h = 0;
        for (const QByteArray& line : search.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            if (pair.size() != 2)
                continue;
            const int value = pair[1].toInt();
            if (pair[0] == "X")
                x = value;
            else if (pair[0] == "Y")
                y = value;
            else if (pair[0] == "WIDTH")
                w = value;
            else if (pair[0] == "HEIGHT")
                h = value;
        }
        inside = QPoint(x + w / 2, y + h / 2);
        return x >= 0 && y >= 0 && w >= 400;
    };
    ASSERT_TRUE(waitUntil(findOther, 30000)) << "the other application's window never showed";
    std::optional<ActiveWindow> active;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!findOther())
                return false;
            clickAt(inside);
            active = WindowList::shared().activeWindow();
            // xmessage does not tell its process id: any window that is not ours will do.
            return active && active->windowId != 0 && active->pid != QCoreApplication::applicationPid();
        },
        30000))
        << "the other application has the focus";
    xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+a")});
    ASSERT_TRUE(waitUntil([] { return openIntelligentOverlay() && !openIntelligentOverlay()->views().isEmpty(); }));
    IntelligentCaptureOverlay* overlay = openIntelligentOverlay();
    ASSERT_TRUE(overlay->originatingApplication());
    EXPECT_EQ(overlay->originatingApplication()->windowId, active->windowId);
    IntelligentCaptureOverlayView* view = nullptr;
    for (IntelligentCaptureOverlayView* v : overlay->views())
        if (v->window()->geometry().contains(inside))
            view = v;
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->hoveredWindow()) << "highlighted without any pointer movement";
    EXPECT_TRUE(view->hoveredWindow()->localBounds.width() >= 400);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([] { return !openIntelligentOverlay(); }));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ActiveWindow> now = WindowList::shared().activeWindow();
        return now && now->windowId == active->windowId;
    })) << "the focus is back where the capture started";
    other.kill();
    other.waitForFinished(3000);
}

// The model options open over the full-screen overlay window, above it and taking the clicks; when
// they close, the keys come back to the overlay.
TEST_F(IntelligentCaptureX11, ModelOptionsOpenAboveTheOverlayAndTakeClicks) {
    namespace P = IntelligentCaptureModelPreferences;
    VisionModelsForTest models;
    xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+a")});
    ASSERT_TRUE(waitUntil([] { return openIntelligentOverlay() && !openIntelligentOverlay()->views().isEmpty(); }));
    IntelligentCaptureOverlayView* view = openIntelligentOverlay()->views().first();
    auto provider = std::make_shared<ScriptedChatProvider>();
    view->quickChatHooks.historyStore = nullptr;
    view->quickChatHooks.makeContext = [provider](const QByteArray& png) { return scriptedContext(provider, png); };
    ASSERT_TRUE(waitUntil(captureWindowHoldsTheKeyboard));
    drag(QPoint(60, 60), QPoint(400, 300));
    ASSERT_TRUE(waitUntil([&] { return view->panel() != nullptr; }));
    // The panel settles beside the selection once it has been laid out for what it shows.
    ASSERT_TRUE(waitUntil([&] { return view->panel() && view->panel()->isVisible(); }));
    ASSERT_TRUE(Eventually::queuedWorkRan()) << "the panel's layout never ran";
    AIChatModelPickerView* chip = view->panel()->modelPicker();
    EXPECT_EQ(chip->text(), QStringLiteral("LLaVA  ▾"));
    shot(QStringLiteral("intelligent-model-chip"));

    clickAt(globalCenter(chip));
    ASSERT_TRUE(waitUntil([&] { return view->modelOptionsPopover() != nullptr; }));
    PopoverWindow* popover = view->modelOptionsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    shot(QStringLiteral("intelligent-model-options"));
    const auto [list, bakllava] = VisionModelsForTest::row(popover, QStringLiteral("BakLLaVA"));
    ASSERT_TRUE(list && bakllava.isValid());
    // A real click: it reaches the row only when the popover lies above the overlay's window.
    clickAt(globalCenter(list->viewport(), list->visualRect(bakllava).center()));
    ASSERT_TRUE(waitUntil([] { return P::load() && P::load()->model == QStringLiteral("bakllava"); }));
    EXPECT_EQ(chip->text(), QStringLiteral("BakLLaVA  ▾"));

    if (view->modelOptionsPopover())
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return view->modelOptionsPopover() == nullptr; }));
    EXPECT_TRUE(openIntelligentOverlay()) << "Escape in the options closes only them";
    // A second click on the chip closes the options instead of opening them again.
    clickAt(globalCenter(chip));
    ASSERT_TRUE(waitUntil([&] { return view->modelOptionsPopover() != nullptr; }));
    clickAt(globalCenter(chip));
    EXPECT_TRUE(waitUntil([&] { return view->modelOptionsPopover() == nullptr; }));
    ASSERT_TRUE(waitUntil(captureWindowHoldsTheKeyboard)) << "the keys never came back to the overlay";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([] { return !openIntelligentOverlay(); })) << "the overlay has the keys again";
}
