#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentCaptureOverlayView.h"
#include "intelligent/IntelligentSuggestionService.h"
#include "intelligent/ScriptedContext.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// One screen of 800 × 600 points with one window; the view is driven with the mouse through its window.
struct Screen {
    std::shared_ptr<ScriptedChatProvider> provider = std::make_shared<ScriptedChatProvider>();
    std::unique_ptr<IntelligentCaptureOverlayView> view;

    Screen() {
        CaptureFrame frame;
        frame.displayID = QStringLiteral("screen");
        frame.image = QImage(800, 600, QImage::Format_ARGB32);
        frame.image.fill(Qt::white);
        frame.logicalSize = QSizeF(800, 600);
        DetectedWindow window;
        window.windowID = 42;
        window.localBounds = QRectF(100, 300, 300, 200); // y-up: top edge at 100 in widget coordinates
        frame.detectedWindows = {window};
        view = std::make_unique<IntelligentCaptureOverlayView>(frame);
        view->resize(800, 600);
        view->quickChatHooks.makeContext = [this](const QByteArray& png) { return scriptedContext(provider, png); };
        IntelligentSuggestionService::attach(view.get(), QStringLiteral("gedit"));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void clickWindow() {
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(150, 150));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(153, 150));
    }
    QStringList chips() const {
        QStringList out;
        for (QPushButton* chip : view->panel()->suggestionButtons())
            if (!chip->isHidden() && chip->isEnabled())
                out.append(chip->text());
        return out;
    }
};
} // namespace

TEST(IntelligentOverlayView, ClickOpensPanelWithModelSuggestions) {
    Screen s;
    s.clickWindow();
    ASSERT_TRUE(s.view->panel());
    EXPECT_EQ(s.view->selection(), QRectF(100, 300, 300, 200));
    ASSERT_EQ(s.view->selectedWindow()->windowID, 42u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.provider->requests.isEmpty(); }, 3000));
    s.provider->writer().yield(
        AIStreamEvent::makeText(QStringLiteral("1. Explain this\n2. Fix it\n3. Translate\nTYPE: code")));
    s.provider->writer().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.chips().size() == 3; }, 3000));
    EXPECT_EQ(s.chips(),
              (QStringList{QStringLiteral("Explain this"), QStringLiteral("Fix it"), QStringLiteral("Translate")}));
}

TEST(IntelligentOverlayView, StalledSuggestionsEndAtTheTimeLimit) {
    IntelligentSuggestionService::setTimeoutForTesting(100);
    Screen s;
    s.clickWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.provider->requests.isEmpty(); }, 3000));
    // The model never answers: the placeholders go once the limit has passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->panel()->suggestionButtons()[0]->isHidden(); }, 3000));
    EXPECT_TRUE(s.chips().isEmpty());
    IntelligentSuggestionService::setTimeoutForTesting(0);
}

TEST(IntelligentOverlayView, SendWhileLoadingSilencesTheSuggestions) {
    Screen s;
    s.clickWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 1; }, 3000));
    s.view->panel()->questionField()->setPlainText(QStringLiteral("What is this?"));
    QTest::keyClick(s.view->panel()->questionField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 2; }, 3000));
    EXPECT_TRUE(s.provider->writers[0].isEnded()) << "the suggestion request was stopped";
    QTest::qWait(50);
    EXPECT_TRUE(s.chips().isEmpty());
}

TEST(IntelligentOverlayView, SmallDragSelectsNothingAndAPressOutsideStopsTheStreamingChat) {
    Screen s;
    QTest::mousePress(s.view.get(), Qt::LeftButton, {}, QPoint(500, 400));
    QTest::mouseMove(s.view.get(), QPoint(505, 420));
    QTest::mouseMove(s.view.get(), QPoint(510, 440));
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, {}, QPoint(510, 440));
    EXPECT_FALSE(s.view->selection()) << "a 10 x 40 drag";
    EXPECT_FALSE(s.view->panel());

    s.clickWindow();
    ASSERT_TRUE(s.view->panel());
    IntelligentQuickChat* chat = s.view->quickChat();
    chat->send(QStringLiteral("Explain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 2; }, 3000));
    s.provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Partial")));
    QTest::qWait(20);
    // A press outside the panel drops the selection; the streaming answer is stopped and kept.
    QTest::mousePress(s.view.get(), Qt::LeftButton, {}, QPoint(700, 580));
    EXPECT_FALSE(s.view->selection());
    EXPECT_TRUE(s.provider->writer().isEnded());
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, {}, QPoint(700, 580));
}
