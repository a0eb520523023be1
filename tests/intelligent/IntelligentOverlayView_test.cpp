/*
 * Drives the capture overlay with mouse and keys against a scripted model provider. A selection
 * opens the panel and sets off a suggestion request; a question, whether typed, sent from code or
 * started by a chip, becomes a further request to the same provider. Tests wait for the number of
 * requests to rise before going on, so that writer() is the stream they mean, then yield text into
 * it and watch the panel, the usage events or the history store. Settings, analytics and the model
 * cache are shared by the process, so tests that change them put them back.
 */
#include "Eventually.h"
#include "ai/chat/AIChatModelPickerView.h"
#include "core/Analytics.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentAskPanelControls.h"
#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentCaptureOverlayView.h"
#include "intelligent/IntelligentSuggestionService.h"
#include "intelligent/ModelOptionsForTest.h"
#include "intelligent/ScriptedContext.h"
#include "platform/Appearance.h"
#include "platform/analytics/AnalyticsClient.h"
#include "support/ScopedDefaults.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// One screen of 800 × 600 points with one window; the view is driven with the mouse through its window.
struct Screen {
    // Declared before the view and so destroyed after it; the tests keep using it to look at
    // requests and to feed answers.
    std::shared_ptr<ScriptedChatProvider> provider = std::make_shared<ScriptedChatProvider>();
    std::unique_ptr<IntelligentCaptureOverlayView> view;

    Screen() {
        CaptureFrame frame;
        frame.displayID = QStringLiteral("screen");
        frame.image = QImage(800, 600, QImage::Format_ARGB32);
        frame.image.fill(Qt::white);
        // As many points as the image has pixels, so points, pixels and widget coordinates share
        // one scale here.
        frame.logicalSize = QSizeF(800, 600);
        DetectedWindow window;
        window.windowID = 42;
        // In widget coordinates the window covers x 100 to 400 and y 100 to 300, since 600 - (300
        // + 200) = 100.
        window.localBounds = QRectF(100, 300, 300, 200); // y-up: top edge at 100 in widget coordinates
        frame.detectedWindows = {window};
        view = std::make_unique<IntelligentCaptureOverlayView>(frame);
        view->resize(800, 600);
        // The lambda keeps this pointer, so a Screen has to stay where it was constructed; moving
        // one would leave the hook pointing at the old object.
        view->quickChatHooks.makeContext = [this](const QByteArray& png) { return scriptedContext(provider, png); };
        IntelligentSuggestionService::attach(view.get(), QStringLiteral("gedit"));
        view->show();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and
        // GoogleTest does not allow that in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Widget point (150, 150) is y-up (150, 450), inside the window. The release is 3 pt away,
    // under the 4 pt that begin a drag, so this stays a click.
    void clickWindow() {
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(150, 150));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(153, 150));
    }
    // Lists the chips a user could click. Placeholders shown during loading and buttons left over
    // from a shorter answer are hidden or disabled, so they are passed over.
    QStringList chips() const {
        QStringList out;
        for (IntelligentChipView* chip : view->panel()->suggestionButtons())
            if (!chip->isHidden() && chip->isEnabled())
                out.append(chip->text());
        return out;
    }
};

// Clicks a widget the way a mouse does: press and release on its top-level window.
void click(QWidget* target, QPoint at = {-1, -1}) {
    QWidget* top = target->window();
    const QPoint point = target->mapTo(top, at.x() < 0 ? target->rect().center() : at);
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, point);
}

} // namespace

// Follows one selection from click to chips. The selection takes the window's own y-up bounds, not
// the clicked point. In the scripted answer the numbered lines become chips without their numbers,
// and the TYPE line gives no chip: four lines, three chips.
TEST(IntelligentOverlayView, ClickOpensPanelWithModelSuggestions) {
    Screen s;
    s.clickWindow();
    ASSERT_TRUE(s.view->panel());
    EXPECT_EQ(s.view->selection(), QRectF(100, 300, 300, 200));
    ASSERT_EQ(s.view->selectedWindow()->windowID, 42u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.provider->requests.isEmpty(); }, 30000));
    s.provider->writer().yield(
        AIStreamEvent::makeText(QStringLiteral("1. Explain this\n2. Fix it\n3. Translate\nTYPE: code")));
    s.provider->writer().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.chips().size() == 3; }, 30000));
    EXPECT_EQ(s.chips(),
              (QStringList{QStringLiteral("Explain this"), QStringLiteral("Fix it"), QStringLiteral("Translate")}));
}

TEST(IntelligentOverlayView, StalledSuggestionsEndAtTheTimeLimit) {
    // The limit belongs to the service and not to one overlay, so it is set before the overlay
    // asks and set to 0 again at the end for the tests that follow.
    IntelligentSuggestionService::setTimeoutForTesting(100);
    Screen s;
    s.clickWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.provider->requests.isEmpty(); }, 30000));
    // The model never answers: the placeholders go once the limit has passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->panel()->suggestionButtons()[0]->isHidden(); }, 30000));
    EXPECT_TRUE(s.chips().isEmpty());
    IntelligentSuggestionService::setTimeoutForTesting(0);
}

// The first wait makes sure the suggestion request is under way before the question is typed. The
// question is then the second request, and writers[0] is still the stream of the first, which must
// have been ended from the overlay's side, as the test never finishes it.
TEST(IntelligentOverlayView, SendWhileLoadingSilencesTheSuggestions) {
    Screen s;
    s.clickWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 1; }, 30000));
    s.view->panel()->questionField()->setPlainText(QStringLiteral("What is this?"));
    QTest::keyClick(s.view->panel()->questionField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 2; }, 30000));
    EXPECT_TRUE(s.provider->writers[0].isEnded()) << "the suggestion request was stopped";
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.chips().isEmpty(); }, 30000));
}

TEST(IntelligentOverlayView, SmallDragSelectsNothingAndAPressOutsideStopsTheStreamingChat) {
    Screen s;
    QTest::mousePress(s.view.get(), Qt::LeftButton, {}, QPoint(500, 400));
    // The moves go well past the 4 pt threshold, so the release ends a drag. The area is 10 pt
    // wide and 40 high; being tall enough does not make up for being too narrow.
    QTest::mouseMove(s.view.get(), QPoint(505, 420));
    QTest::mouseMove(s.view.get(), QPoint(510, 440));
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, {}, QPoint(510, 440));
    EXPECT_FALSE(s.view->selection()) << "a 10 x 40 drag";
    EXPECT_FALSE(s.view->panel());

    s.clickWindow();
    ASSERT_TRUE(s.view->panel());
    // Without this wait the question could become the first request, and the count of 2 below
    // would no longer tell that its stream is the one being fed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 1; }, 30000)) << "the suggestions";
    IntelligentQuickChat* chat = s.view->quickChat();
    chat->send(QStringLiteral("Explain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 2; }, 30000));
    s.provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Partial")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.view->panel()->transcript()->toPlainText().contains(QStringLiteral("Partial")); }, 30000))
        << "the answer's first words never showed";
    // A press outside the panel drops the selection; the streaming answer is stopped and kept.
    QTest::mousePress(s.view.get(), Qt::LeftButton, {}, QPoint(700, 580));
    // Checked between press and release: the press alone drops the selection and ends the stream.
    EXPECT_FALSE(s.view->selection());
    EXPECT_TRUE(s.provider->writer().isEnded());
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, {}, QPoint(700, 580));
}

// The panel's model chip opens the model options over the overlay; a model chosen there is stored,
// shown on the chip and answers the next question of the running chat.
TEST(IntelligentOverlayView, ModelChipChoosesTheModelOfTheNextQuestion) {
    namespace P = IntelligentCaptureModelPreferences;
    // Made before the Screen, so the models and the stored choice are in place when the panel
    // builds its chip, and stay until the view is gone.
    VisionModelsForTest models;
    Screen s;
    // Uses the real makeChatContext, so the stored preference decides the model, and swaps in the
    // scripted provider so that the request can be inspected. It replaces the Screen's own hook
    // before the click, since the selection already leads to a request.
    s.view->quickChatHooks.makeContext = [&s](const QByteArray& png) {
        AIChatContext context = P::makeChatContext(png, std::nullopt);
        context.provider = s.provider;
        return context;
    };
    s.clickWindow();
    IntelligentAskPanelView* panel = s.view->panel();
    ASSERT_TRUE(panel);
    AIChatModelPickerView* chip = panel->modelPicker();
    EXPECT_EQ(chip->text(), QStringLiteral("LLaVA  ▾")) << "compact: the model only";
    EXPECT_EQ(chip->height(), 22);
    EXPECT_LE(chip->width(), 220);

    // A first question with the stored model, once the suggestions have been asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 1; }, 30000));
    panel->questionField()->setPlainText(QStringLiteral("What is this?"));
    click(panel->sendButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 2; }, 30000));
    EXPECT_EQ(s.provider->requests.last().model, QStringLiteral("llava"));
    // The answer is finished before the chip is clicked. The transcript changes the panel's layout
    // while text arrives, and click() works out its point just once.
    s.provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("A chart.")));
    s.provider->writer().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->copyButton()->isVisible(); }, 30000)) << "the panel has settled";

    click(chip);
    PopoverWindow* popover = s.view->modelOptionsPopover();
    ASSERT_TRUE(popover) << "the chip opens the model options";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    // The row is looked up by the model's name, so the test does not depend on the order of the
    // list.
    const auto [list, bakllava] = VisionModelsForTest::row(popover, QStringLiteral("BakLLaVA"));
    ASSERT_TRUE(list && bakllava.isValid());
    // A row is no widget of its own, so the click goes to the list's viewport at the centre of the
    // row's rectangle, which is in viewport coordinates.
    click(list->viewport(), list->visualRect(bakllava).center());

    ASSERT_TRUE(P::load());
    EXPECT_EQ(P::load()->model, QStringLiteral("bakllava"));
    EXPECT_EQ(chip->text(), QStringLiteral("BakLLaVA  ▾"));
    // The popover may still be open after the choice; it is closed so that the next click reaches
    // the panel beneath it.
    if (PopoverWindow* open = s.view->modelOptionsPopover())
        open->close();

    panel->questionField()->setPlainText(QStringLiteral("And the trend?"));
    click(panel->sendButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 3; }, 30000));
    EXPECT_EQ(s.provider->requests.last().model, QStringLiteral("bakllava")) << "the follow-up asks the new model";
    s.provider->writer().finish();
}

// The panel opens transparent and fades in, showing the selected region in its header; a suggestion
// click is recorded as a usage event (with the chip's index and origin) before its question goes out.
TEST(IntelligentOverlayView, PanelFadesInAndASuggestionClickIsRecorded) {
    ScopedDefaults defaults;
    Analytics::resetForTesting();
    Analytics::configure(); // no project key: events are captured, nothing is sent
    QList<QPair<QString, QVariantMap>> events;
    // Holds the number of requests at the moment the click event is captured. -1 means the event
    // never came; 1 means that the suggestion request alone had gone out, so the event preceded
    // the question.
    int requestsAtEvent = -1;
    Screen s;
    // Connected without a receiver object, so no object's end breaks the connection; it has to be
    // cut by its handle while events and s still exist.
    const QMetaObject::Connection recording = QObject::connect(
        &AnalyticsClient::shared(), &AnalyticsClient::eventCaptured, [&](const QString& e, const QVariantMap& p) {
            events.append({e, p});
            if (e == QStringLiteral("intelligent suggestion clicked"))
                requestsAtEvent = int(s.provider->requests.size());
        });
    // Whatever the test's outcome, the recording ends with it (the lambda holds this test's locals).
    const auto stopRecording = qScopeGuard([&] {
        QObject::disconnect(recording);
        Analytics::resetForTesting();
    });
    // Motion is forced on just around the click, because the panel opens, and its fade starts,
    // inside it. Under a reduced-motion setting there might be no animation to examine.
    Appearance::setReduceMotionOverride(false);
    s.clickWindow();
    Appearance::setReduceMotionOverride(std::nullopt);
    IntelligentAskPanelView* panel = s.view->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->fadeInAnimation());
    EXPECT_EQ(panel->fadeInAnimation()->endValue().toDouble(), 1.0);
    EXPECT_EQ(panel->thumbnail().size(), QSize(300, 200)) << "the selected window's region";

    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 1; }, 30000));
    s.provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("1. Explain this\n2. Fix it\nTYPE: code")));
    s.provider->writer().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.chips().size() == 2; }, 30000));
    // fadeInAnimation() gives null once the fade is over, so this wait also makes sure the opacity
    // below is the final one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->fadeInAnimation(); }, 30000)) << "the fade ends";
    EXPECT_EQ(panel->opacity(), 1.0);
    // The hand aims at the chips as the settled panel shows them (what the chips' arrival queued has run).
    ASSERT_TRUE(Eventually::queuedWorkRan());
    IntelligentChipView* second = panel->suggestionButtons()[1];
    // Kept for the failure message: if this differs from the position worked out there again, the
    // chip moved after the click was aimed.
    const QPoint aimedAt = second->mapTo(second->window(), second->rect().center());
    click(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 2; }, 30000))
        << "the click on the second suggestion (aimed at " << aimedAt.x() << "," << aimedAt.y() << ", now at "
        << second->mapTo(second->window(), second->rect().center()).x() << ","
        << second->mapTo(second->window(), second->rect().center()).y() << " of its window, visible "
        << second->isVisible() << ", enabled " << second->isEnabled()
        << ") sent no question; events: " << events.size();
    EXPECT_EQ(requestsAtEvent, 1) << "recorded before the question went out";
    const auto clicked = std::find_if(events.begin(), events.end(), [](const auto& e) {
        return e.first == QStringLiteral("intelligent suggestion clicked");
    });
    ASSERT_NE(clicked, events.end());
    // The index counts from 0, so the second chip reports 1.
    EXPECT_EQ(clicked->second.value(QStringLiteral("index")).toInt(), 1);
    EXPECT_EQ(clicked->second.value(QStringLiteral("source")).toString(), QStringLiteral("model"));
    s.provider->writer().finish();
}

// "Continue in Chat" before a question hands the region to a new chat; after a question it stops the
// answer still streaming, keeps it, and opens that stored chat instead of starting a copy of it.
TEST(IntelligentOverlayView, ContinueInChatOpensTheStoredChatOrTheRegion) {
    // Directory, store and Screen are declared in this order so that they go in reverse: the view,
    // which holds a plain pointer to the store, goes first, then the database, then its directory.
    QTemporaryDir dir;
    HistoryStore store{dir.filePath(QStringLiteral("history.sqlite"))};
    Screen s;
    s.view->quickChatHooks.historyStore = &store;
    std::optional<AIChatContext> handedOn;
    QStringList opened;
    s.view->onContinueInChat = [&](const AIChatContext& context) { handedOn = context; };
    s.view->onOpenChatSession = [&](const QString& id) { opened.append(id); };

    s.clickWindow();
    ASSERT_TRUE(s.view->panel());
    // No question has been asked, so there is no stored chat to open and the context with the
    // region's image is handed on instead. The panel stays usable, and the same overlay goes on to
    // the second half.
    click(s.view->panel()->expandButton());
    ASSERT_TRUE(handedOn);
    ASSERT_TRUE(handedOn->imagePNG);
    EXPECT_FALSE(handedOn->imagePNG->isEmpty()) << "the selected region";
    EXPECT_TRUE(opened.isEmpty());

    // Cleared so that the check after the second click shows that the region was not handed on
    // again.
    handedOn.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 1; }, 30000)) << "the suggestions";
    s.view->quickChat()->send(QStringLiteral("Explain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 2; }, 30000));
    s.provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Partial")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.view->panel()->transcript()->toPlainText().contains(QStringLiteral("Partial")); }, 30000))
        << "the answer's first words never showed";
    click(s.view->panel()->expandButton()); // "Continue in Chat" shows only once an answer is in
    EXPECT_TRUE(s.provider->writer().isEnded()) << "the streaming answer is stopped";
    EXPECT_FALSE(handedOn);
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(store.chatSession(opened[0]));
    const QList<AIChatMessage> messages = store.chatMessages(opened[0]);
    // The question and the partial answer, nothing more: the suggestion request and its prompt are
    // no part of the stored chat.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].text, QStringLiteral("Explain"));
    EXPECT_EQ(messages[1].text, QStringLiteral("Partial"));
}

// Looks at the suggestion request itself and then at the event that reports its load. The cached
// model lists its efforts as medium, low, high, so expecting low shows that the least is picked by
// rank and not by its place in the list.
TEST(IntelligentOverlayView, SuggestionsAreAskedInOneMessageAtTheLowestEffortAndTheirLoadIsRecorded) {
    ScopedDefaults defaults;
    Analytics::resetForTesting();
    Analytics::configure(); // no project key: events are captured, nothing is sent
    QList<QPair<QString, QVariantMap>> events;
    const QMetaObject::Connection recording = QObject::connect(
        &AnalyticsClient::shared(), &AnalyticsClient::eventCaptured, [&](const QString& e, const QVariantMap& p) {
            events.append({e, p});
        });
    AIModelInfo model;
    model.id = QStringLiteral("vision-model");
    model.name = QStringLiteral("Vision");
    model.provider = QStringLiteral("openrouter");
    model.isVisionCapable = true;
    model.supportedReasoningEfforts =
        QList<AIReasoningEffort>{AIReasoningEffort::medium, AIReasoningEffort::low, AIReasoningEffort::high};
    ModelService::shared().setCachedModels({model}, AIProviderID::openrouter);

    Screen s;
    s.clickWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.provider->requests.size() == 1; }, 30000));
    // Refers into the provider's own list, so it is read here, before anything could add another
    // request.
    const ScriptedChatProvider::Request& request = s.provider->requests.first();
    ASSERT_EQ(request.messages.size(), 1) << "one user message and no system text";
    EXPECT_EQ(request.messages[0].role, AIProviderMessageRole::user);
    EXPECT_TRUE(request.messages[0].text.startsWith(QStringLiteral("The user just captured this screenshot. Write 3")));
    EXPECT_TRUE(request.messages[0].imagePNG.has_value());
    EXPECT_EQ(request.effort, AIReasoningEffort::low) << "the least the model allows";

    s.provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("1. Explain this\n2. Fix it\nTYPE: code")));
    s.provider->writer().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.chips().size() == 2; }, 30000));
    const auto loaded = std::find_if(events.begin(), events.end(), [](const auto& e) {
        return e.first == QStringLiteral("intelligent suggestions loaded");
    });
    ASSERT_NE(loaded, events.end());
    // Counts the suggestions that came back, 2, not the 3 that the prompt asks for. None are
    // remembered ones, as this overlay was given no history store.
    EXPECT_EQ(loaded->second.value(QStringLiteral("count")).toInt(), 2);
    EXPECT_EQ(loaded->second.value(QStringLiteral("remembered_count")).toInt(), 0);
    EXPECT_TRUE(loaded->second.value(QStringLiteral("succeeded")).toBool());
    // The time taken varies from run to run, so the check goes no further than its sign.
    EXPECT_GE(loaded->second.value(QStringLiteral("duration_ms")).toLongLong(), 0);
    // The lambda refers to the local list of events, so the connection must end before the
    // function does.
    QObject::disconnect(recording);
    Analytics::resetForTesting();
    // The model cache is shared as well; it is emptied so that later tests do not meet this model.
    ModelService::shared().setCachedModels({}, AIProviderID::openrouter);
}

// Builds its own overlay because it needs a wide frame with legible German text in it. The
// question is sent before the region has been read, and the memory entry must still carry the
// language found later, so the entry cannot be complete at the moment of sending.
TEST(IntelligentOverlayView, AQuestionSentBeforeTheLanguageIsKnownIsRememberedWithIt) {
    ScopedDefaults defaults;
    QTemporaryDir dir;
    const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    CaptureFrame frame;
    frame.displayID = QStringLiteral("screen");
    frame.image = QImage(1600, 600, QImage::Format_ARGB32);
    frame.image.fill(Qt::white);
    {
        // The inner block ends the painter before the frame is handed to the overlay; an image
        // should not be used elsewhere while a painter is still active on it.
        QPainter painter(&frame.image);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(44);
        painter.setFont(font);
        painter.drawText(QRect(40, 40, 1520, 420), Qt::TextWordWrap,
                         QStringLiteral("Der Quartalsbericht zeigt, dass der Umsatz in diesem Jahr deutlich schneller "
                                        "gewachsen ist als erwartet. Die Kosten sind gleichzeitig gesunken."));
    }
    frame.logicalSize = QSizeF(1600, 600);
    auto provider = std::make_shared<ScriptedChatProvider>();
    IntelligentCaptureOverlayView view(frame);
    view.resize(1600, 600);
    view.quickChatHooks.historyStore = &store;
    view.quickChatHooks.makeContext = [provider](const QByteArray& png) { return scriptedContext(provider, png); };
    IntelligentSuggestionService::attach(&view, QStringLiteral("gedit"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The drag spans 1560 x 460 points from (20, 20) and so takes in the whole text rectangle,
    // which runs from (40, 40) to (1560, 460).
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&view, QPoint(800, 300));
    QTest::mouseMove(&view, QPoint(1580, 480));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(1580, 480));
    ASSERT_TRUE(view.panel());
    // A quick typist: the question goes out at once, long before the text of the region is read.
    view.panel()->questionField()->setPlainText(QStringLiteral("Was steht hier?"));
    QTest::keyClick(view.panel()->questionField(), Qt::Key_Return);
    // The entry shows up once the language is known, so the wait has to allow for the text
    // recognition.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.suggestionEvents().isEmpty(); }, 30000));
    const SuggestionMemoryEvent event = store.suggestionEvents().first();
    EXPECT_EQ(event.prompt, QStringLiteral("Was steht hier?"));
    EXPECT_EQ(event.language, QStringLiteral("de"));
    // Ends the streams that the provider handed out, so that no request is left waiting for an
    // answer when the view is destroyed.
    for (AIAnswerStream::Writer& writer : provider->writers)
        writer.finish();
}
