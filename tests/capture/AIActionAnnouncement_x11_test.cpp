// An AI action from the hot key on: the HUD names the action with its icon and the model it will run on
// the moment the action is chosen, before the capture is recorded, and reads "Extracting text" first
// for an action that sends the screenshot's text; then the answer streams.
#include "CaptureX11Fixture.h"
#include "FakeSecretStore.h"
#include "ai/actions/AIActionLastRun.h"
#include "ai/actions/AIActionRun.h"
#include "ai/actions/ActionStore.h"
#include "ai/providers/models/ModelService.h"
#include "capture/output/CaptureDelivery.h"
#include "history/HistoryStore.h"
#include "ui/ActionStatusHUD.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A provider that answers every request at once with a short text.
class AnsweringProvider final : public AIProvider {
public:
    // One entry per request in both lists, at the same index. They keep growing across the runs of
    // a test, so a check on the latest run reads last().
    QStringList prompts;
    QList<bool> imageSent;
    AIAnswerStream streamResponse(std::optional<QByteArray> image, QString prompt, QString,
                                  std::optional<AIReasoningEffort>) override {
        prompts << prompt;
        imageSent << image.has_value();
        // The text and the end are both written before the stream is returned, so the reader finds
        // a whole answer waiting and no thread or timer is needed.
        auto [stream, writer] = AIAnswerStream::create();
        writer.yield(AIStreamEvent::makeText(QStringLiteral("The total is 42.")));
        writer.finish();
        return std::move(stream);
    }
};

// What the user reads on the screen: a receipt line in large type.
class ReceiptWindow : public QWidget {
public:
    // Frameless, so offsets measured from the window's origin fall on the white area and not on a
    // title bar. The drag from (20, 20) to (620, 220) stays 20 pixels inside the 640 by 240 window
    // and takes in the centred text.
    ReceiptWindow() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setFixedSize(640, 240);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        QFont font = p.font();
        font.setPixelSize(56);
        p.setFont(font);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Total 42"));
    }
};

// readsText chooses the path of the action: true sends the text found in the screenshot, false
// sends the image itself. The prompt holds no "42", so that number can reach the provider only
// from somewhere else.
AIAction makeAction(const QString& id, const QString& name, const QString& icon, bool readsText) {
    AIAction a;
    a.id = id;
    a.name = name;
    a.icon = icon;
    a.prompt = QStringLiteral("Answer briefly.");
    a.useVisionOCR = readsText;
    return a;
}

// Counts 0 when there is no store, so the counts before a run and at its first state can still be
// compared.
int sessionCount() {
    const HistoryStore* store = CaptureDelivery::shared().historyStore();
    return store ? int(store->allSessions().size()) : 0;
}

class AIActionAnnouncementX11 : public CaptureX11Fixture {
protected:
    void SetUp() override {
        CaptureX11Fixture::SetUp();
        secrets.items.insert("glintframe_cloud_session", "tok");
        // Only the vision model is marked as able to read images. With the text model selected
        // below, an action that sends text can keep the selection while one that sends the image
        // has to move to the other model.
        AIModelInfo vision, text;
        vision.id = QStringLiteral("glintframe/vision-1");
        vision.isVisionCapable = true;
        text.id = QStringLiteral("glintframe/text-1");
        ModelService::shared().setCachedModels({text, vision}, AIProviderID::glintframe);
        // The user's chat choice reads no images: an action on the image runs on a model that does.
        ModelService::shared().setSelectedChatModelID(text.id, AIProviderID::glintframe);
        // The shared store is emptied first so that the two actions added here take the first two
        // places, which the digits 1 and 2 pick on the overlay. The loop walks a copy of the list
        // because remove() changes the store while it runs.
        ActionStore& store = ActionStore::shared();
        for (const AIAction& a : QList<AIAction>(store.actions()))
            store.remove(a.id);
        store.add(
            makeAction(QStringLiteral("read-totals"), QStringLiteral("Read Totals"), QStringLiteral("doc.text"), true));
        store.add(makeAction(QStringLiteral("explain"), QStringLiteral("Explain"),
                             QStringLiteral("questionmark.circle"), false));
        // The lambda holds its own share of the provider and hands out the same object for each
        // request, so the lists the test reads are the ones the run filled.
        AIActionRun::environment().makeProvider = [p = provider](AIProviderID) { return p; };
        AIActionRun::environment().track = [](const QString&, const QVariantMap&) {};
        // The HUD is shared and outlives this fixture while the lambda holds `this`, so the
        // connection is kept for TearDown to cut. The session count is taken inside the handler,
        // before the first state is appended: counted after the run, it would no longer tell what
        // came first.
        hudConnection =
            QObject::connect(&ActionStatusHUD::shared(), &ActionStatusHUD::stateApplied, [this](const HUDState& s) {
                if (states.isEmpty())
                    sessionsAtFirstState = sessionCount();
                states << s;
            });
        window.move(200, 200);
        window.show();
        ASSERT_TRUE(waitUntilShownOnScreen(&window));
    }
    // The handler is cut first, so the HUD changes made below no longer reach `states`. The rest
    // puts back what the shared objects held for other tests: the run environment, the HUD, the
    // result panel and the built-in actions.
    void TearDown() override {
        QObject::disconnect(hudConnection);
        CaptureX11Fixture::TearDown();
        AIActionRun::resetEnvironment();
        ActionStatusHUD::shared().collapseExpanded();
        ActionStatusHUD::shared().dismiss();
        AIActionLastRun::shared().setResultPanel(nullptr);
        ActionStore::shared().resetToBuiltIns();
    }
    // Hot key, a drag over the receipt, then the action's digit on the overlay.
    void runActionFromHotKey(const QString& digit) {
        // An empty list also makes the handler take sessionsAtFirstState anew, so each run is
        // measured on its own.
        states.clear();
        sessionsBefore = sessionCount();
        xdotool({"key", "alt+shift+s"});
        // Two separate waits, since an overlay can be open before it has the keyboard, and a digit
        // sent in between would go to another window.
        ASSERT_TRUE(waitUntil([] { return openOverlay() != nullptr; }));
        ASSERT_TRUE(waitUntil(captureWindowHoldsTheKeyboard)) << "the overlay never took the keyboard";
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        drag(origin + QPoint(20, 20), origin + QPoint(620, 220));
        xdotool({"key", digit});
        ASSERT_TRUE(waitUntil([] { return ActionStatusHUD::shared().isExpanded(); }, 30000))
            << "the answer reached the card";
    }
    // Collapses neighbours of one kind, so repeated updates while the answer streams count once:
    // analyzing, generating, generating gives analyzing, generating. A kind that comes back after
    // another one is listed again.
    QList<HUDState::Kind> kinds() const {
        QList<HUDState::Kind> k;
        for (const HUDState& s : states)
            if (k.isEmpty() || k.last() != s.kind)
                k << s.kind;
        return k;
    }

    FakeSecretStore secrets;
    std::shared_ptr<AnsweringProvider> provider = std::make_shared<AnsweringProvider>();
    ReceiptWindow window;
    QMetaObject::Connection hudConnection;
    QList<HUDState> states;
    int sessionsBefore = 0;
    // -1 until a first state arrives, a value no session count can equal.
    int sessionsAtFirstState = -1;
};

} // namespace

TEST_F(AIActionAnnouncementX11, TheHUDNamesIconAndModelAtOnceAndReadsTheTextFirstForATextAction) {
    using K = HUDState::Kind;
    // Digit 1 sends text, so it starts with extractingText and stays on the selected text-1. Digit
    // 2 sends the image, which text-1 can't read, so it is announced with vision-1 and has no
    // extracting step.
    const struct {
        const char* digit;
        HUDState announced;
        QList<K> sequence;
        bool sendsImage;
    } cases[] = {
        {"1",
         HUDState::extractingText(QStringLiteral("Read Totals"), QStringLiteral("doc.text"),
                                  QStringLiteral("glintframe/text-1")),
         {K::extractingText, K::analyzing, K::generating},
         false},
        {"2",
         HUDState::analyzing(QStringLiteral("Explain"), QStringLiteral("questionmark.circle"),
                             QStringLiteral("glintframe/vision-1")),
         {K::analyzing, K::generating},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digit);
        runActionFromHotKey(QString::fromLatin1(c.digit));
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.first(), c.announced) << states.first().description().toStdString();
        EXPECT_EQ(sessionsAtFirstState, sessionsBefore) << "announced before the capture was recorded";
        EXPECT_EQ(kinds(), c.sequence);
        ASSERT_FALSE(provider->imageSent.isEmpty());
        EXPECT_EQ(provider->imageSent.last(), c.sendsImage);
        // The receipt's "Total 42" is the source of this number: the action's prompt lacks it, and
        // this case runs before any answer has been given.
        if (!c.sendsImage) {
            EXPECT_TRUE(provider->prompts.last().contains(QStringLiteral("42")))
                << "the text read on the screen went with the prompt";
        }
        // The next run waits for isExpanded(), which a card left open from this one would satisfy
        // at once.
        ActionStatusHUD::shared().collapseExpanded();
        ActionStatusHUD::shared().dismiss();
    }
}
