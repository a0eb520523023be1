/*
 * Answers four confirmation questions with real pointer and key input sent through xdotool. Each
 * test creates something that can be lost, shows its window, waits until it is exposed, and hands
 * expectReturnKeepsAndClickRuns the asking button, the title of the destructive button and a
 * predicate that tells whether the loss has happened. That helper goes through askAndAnswer twice;
 * the Return round must leave the data alone, since the click round needs it still there.
 */
#include "Eventually.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "ScopedServices.h"
#include "X11TestDriver.h"
#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatTestFixture.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/providers/chatgpt/ChatGPTRuntimeFixture.h"
#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/output/CaptureHistoryRecorder.h"
#include "editor/EditorWindowTestSupport.h"
#include "editor/ScreenshotEditorBottomBarView.h"
#include "intelligent/IntelligentSuggestionMemory.h"
#include "intelligent/IntelligentSuggestionMemorySheet.h"
#include "settings/ProvidersSettingsView.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

// The questions before something is deleted or disconnected, asked as the user meets them: a click on
// the button that asks, then Return pressed on the keyboard (it must answer "Cancel"), then the
// destructive button clicked (it must run).
namespace {
// xdotool works in screen coordinates, hence the mapping to global. The click lands on whatever is
// on top at that point, so the widget must already be shown and uncovered.
void clickOn(const QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// The flags are set in the order of the steps, so the first one still false shows where the
// exchange stopped.
struct Answer {
    bool asked = false;   // a question came up
    bool focused = false; // it had the keyboard
    bool closed = false;  // and went away after the answer
};

// Clicks `trigger`, waits for the question it raises and lets `respond` answer it. The question runs
// its own event loop, so the answer is given from a timer that fires inside it.
Answer askAndAnswer(const QWidget* trigger, const std::function<void(QMessageBox*)>& respond) {
    Answer answer;
    bool finished = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A QPointer, because the question may be deleted during the waits below; it then turns
        // null, which counts as closed.
        const QPointer<QMessageBox> question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question || !question->isVisible())
            return;
        // Stopped before the waits: they let events run, and another timeout would enter this
        // lambda a second time.
        poll.stop();
        answer.asked = true;
        answer.focused = waitUntil([&] { return question && QApplication::activeWindow() == question; }, 30000);
        // Placed and drawn where the hand aims.
        answer.focused = answer.focused && waitUntilShownOnScreen(question);
        // Without the keyboard on the question, a key press would go to some other window, so no
        // answer is given.
        if (answer.focused)
            respond(question);
        answer.closed = waitUntil([&] { return !question || !question->isVisible(); }, 30000);
        // A question left open would keep its own event loop running and the test would never get
        // back to the caller.
        if (question && question->isVisible())
            question->reject();
        finished = true;
    });
    poll.start();
    clickOn(trigger);
    // If no question comes up, this runs out after 30 seconds and the answer is returned with all
    // its flags false.
    waitUntil([&] { return finished; }, 30000);
    poll.stop();
    return answer;
}

// The whole text must match, dots included: "Disconnect…" on the sheet and "Disconnect" in the
// question are different buttons. Hidden buttons are passed over, and null means there is none.
QPushButton* buttonTitled(const QWidget* window, const QString& title) {
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == title && button->isVisible())
            return button;
    return nullptr;
}

// `ran` is polled repeatedly, so it must only look and change nothing. A failed ASSERT here leaves
// this helper, not the test that called it.
void expectReturnKeepsAndClickRuns(const QWidget* trigger, const QString& action, const std::function<bool()>& ran) {
    const Answer onReturn = askAndAnswer(trigger, [](QMessageBox*) {
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    });
    ASSERT_TRUE(onReturn.asked) << "the click asked nothing";
    ASSERT_TRUE(onReturn.focused) << "the question never had the keyboard";
    EXPECT_TRUE(onReturn.closed) << "Return did not answer the question";
    // Whatever the answer started (on this thread or the pool) has run before it is judged.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    ASSERT_TRUE(Eventually::poolWorkSettled());
    EXPECT_FALSE(ran()) << "Return ran \"" << action.toStdString() << "\"";

    const Answer onClick = askAndAnswer(trigger, [&](QMessageBox* question) {
        QPushButton* button = buttonTitled(question, action);
        // This returns from the lambda only; the question then stays up until askAndAnswer gives
        // up waiting and rejects it.
        ASSERT_NE(button, nullptr) << "no \"" << action.toStdString() << "\" button";
        clickOn(button);
    });
    ASSERT_TRUE(onClick.asked);
    EXPECT_TRUE(onClick.closed);
    // The deletion may still be under way when the question closes, so the predicate gets five
    // seconds to turn true.
    EXPECT_TRUE(waitUntil(ran, 5000)) << "clicking \"" << action.toStdString() << "\" did nothing";
}
} // namespace

// The editor's Delete of a screenshot from the history.
TEST(DestructiveConfirmationsX11, EditorDelete) {
    QTemporaryDir dir;
    ScopedDefaults defaults;
    ScopedServices services(dir.filePath(QStringLiteral("history.sqlite")));
    const HistoryStore* store = services.openHistory();
    ASSERT_NE(store, nullptr);
    // A failed recording becomes an empty id, which the assertion below stops on.
    const QString id = CaptureHistoryRecorder::recordHistorySession(store, EditorTest::noiseImage(80, 60),
                                                                    CaptureOutputMode::copy(), std::nullopt, 1)
                           .value_or(QString());
    ASSERT_FALSE(id.isEmpty());
    // The editor is given the id of the recorded session, so its Delete button has that history
    // entry to remove.
    EditorTest::EditorWindowFixture editor({80, 60}, 1, id);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.controller->window()));
    expectReturnKeepsAndClickRuns(editor.controller->bottomBarView()->deleteButton(), QStringLiteral("Delete"),
                                  [&] { return !store->fetchSession(id).has_value(); });
}

// Settings → Providers → ChatGPT → "Manage…" → "Disconnect…".
class ChatGPTDisconnectX11 : public ChatGPTRuntimeFixture {};

TEST_F(ChatGPTDisconnectX11, Disconnect) {
    // Canned replies by method name: a connected account, an empty model list and an accepted
    // logout. The test takes the arrival of the logout request as the sign that the disconnect
    // ran.
    setScenario({{QStringLiteral("account/read"), connectedAccount()},
                 {QStringLiteral("model/list"), result(QJsonObject{{QStringLiteral("data"), QJsonArray{}}})},
                 {QStringLiteral("account/logout"), result(QJsonObject{})}});
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    ProvidersSettingsView pane(nullptr, service.get());
    pane.onModelsStale = [](AIProviderID) {};
    pane.resize(640, 640);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // The spy is connected before the detail page opens, so a refresh that this sets off cannot be
    // missed.
    QSignalSpy refreshed(&pane, &ProvidersSettingsView::chatGPTAccountRefreshed);
    pane.showDetail(AIProviderID::chatgpt);
    ASSERT_TRUE(waitUntil([&] { return !refreshed.isEmpty(); }));
    // The title changes to "Manage…" for a connected account; only then does the click lead to a
    // sheet that offers the disconnect.
    ASSERT_TRUE(waitUntil([&] { return pane.chatGPTConnectButton()->text() == QStringLiteral("Manage…"); }));
    ASSERT_TRUE(waitUntilShownOnScreen(&pane));
    clickOn(pane.chatGPTConnectButton());
    QPushButton* disconnect = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ChatGPTSetupSheetController* sheet = pane.chatGPTSetupSheet();
        // The sheet and its window may not exist at the first polls, so both are looked up afresh
        // each time and the pointer stays null until the button is there.
        disconnect = sheet && sheet->window() ? buttonTitled(sheet->window(), QStringLiteral("Disconnect…")) : nullptr;
        return disconnect && disconnect->isEnabled();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(disconnect->window()));
    expectReturnKeepsAndClickRuns(disconnect, QStringLiteral("Disconnect"),
                                  [&] { return !receivedMethod(QStringLiteral("account/logout")).isEmpty(); });
    if (ChatGPTSetupSheetController* sheet = pane.chatGPTSetupSheet())
        sheet->closeSheet();
}

// The chat window's Clear History in its sidebar.
class ChatClearHistoryX11 : public AIChatFixture {};

TEST_F(ChatClearHistoryX11, ClearHistory) {
    const HistoryStore history = store();
    AIChatSession chat;
    chat.id = QStringLiteral("kept-chat");
    chat.title = QStringLiteral("Kept chat");
    chat.providerID = QStringLiteral("openrouter");
    chat.model = QString::fromLatin1(kVisionModel);
    chat.createdAt = chat.updatedAt = QDateTime::currentDateTimeUtc();
    // Saved before the window is built, so that there is a chat to clear; the test waits below for
    // the button to become enabled.
    history.saveChat(chat, {});
    AIChatWindowController window(context(), store());
    window.resize(1040, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QToolButton* clear = window.sidebar()->clearHistoryButton();
    ASSERT_TRUE(waitUntil([&] { return clear->isEnabled(); }));
    expectReturnKeepsAndClickRuns(clear, QStringLiteral("Clear History"),
                                  [&] { return history.chatSessions().isEmpty(); });
}

// Intelligent capture's suggestion memory: "Clear All…".
TEST(DestructiveConfirmationsX11, SuggestionMemoryClearAll) {
    QTemporaryDir dir;
    ScopedDefaults defaults;
    const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    IntelligentSuggestionMemory::record(
        &store, *IntelligentSuggestionMemory::makeEvent(QStringLiteral("Explain this"), {}, {}, QStringLiteral("gedit"),
                                                        {}, QDateTime::currentDateTimeUtc()));
    // One recorded event makes one habit. Without this check an empty memory would satisfy the
    // predicate before anything was clicked.
    ASSERT_EQ(IntelligentSuggestionMemory::loadHabits(store).size(), 1);
    IntelligentSuggestionMemorySheet sheet(&store);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    expectReturnKeepsAndClickRuns(sheet.clearButton(), QStringLiteral("Clear All"),
                                  [&] { return IntelligentSuggestionMemory::loadHabits(store).isEmpty(); });
}
