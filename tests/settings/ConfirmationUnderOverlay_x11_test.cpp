#include "capture/CaptureX11Fixture.h"
#include "history/HistoryStore.h"
#include "settings/GeneralSettingsView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUuid>

namespace {
class ConfirmationUnderOverlayX11 : public CaptureX11Fixture {};
} // namespace

// The Clear History question is open when the capture hot key comes: the overlay takes the keyboard
// over it and Escape closes the overlay; Return on the question then does not clear anything, as
// "Clear History" is never the default button.
TEST_F(ConfirmationUnderOverlayX11, EscapeReachesTheOverlayAndReturnDoesNotClear) {
    const HistoryStore store;
    store.clearAll();
    CaptureSession session;
    session.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    session.title = QStringLiteral("Keep me");
    session.mode = QStringLiteral("copy");
    session.createdAt = session.updatedAt = QDateTime::currentDateTimeUtc();
    store.insertSession(session);

    GeneralSettingsView pane;
    pane.resize(610, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    bool questionShown = false, overlayOpened = false, overlayClosed = false, questionClosed = false;
    QTimer::singleShot(0, [&] {
        questionShown = waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 30000);
        if (!questionShown)
            return;
        QPointer<QWidget> question = QApplication::activeModalWidget();
        questionShown = waitUntilShownOnScreen(question);
        xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+s")});
        overlayOpened = waitUntil([] { return openOverlay() && visibleCaptureWindows() > 0; }) &&
                        waitUntil(captureWindowHoldsTheKeyboard);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        overlayClosed = waitUntil([] { return !openOverlay() && visibleCaptureWindows() == 0; }, 30000);
        // The keys come back to the question.
        overlayClosed =
            overlayClosed && waitUntil([&] { return question && QApplication::activeWindow() == question; });
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        questionClosed = waitUntil([] { return QApplication::activeModalWidget() == nullptr; }, 30000);
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    pane.clearHistoryButton()->click();
    EXPECT_TRUE(questionShown);
    EXPECT_TRUE(overlayOpened);
    EXPECT_TRUE(overlayClosed) << "Escape went to the question instead of the overlay";
    EXPECT_TRUE(questionClosed) << "Return answered the question";
    EXPECT_EQ(store.allSessions().size(), 1) << "Return cleared the history";
}
