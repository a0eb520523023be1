#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "TextLayoutCheck.h"
#include "ThreadSignal.h"
#include "settings/ProvidersSettingsView.h"
#include "support/Eventually.h"
#include "ui/ProgressSpinner.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Lets the posted layout requests run, as the event loop does before the next paint.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QRect inPane(const QWidget* widget, const QWidget* pane) {
    return {widget->mapTo(pane, QPoint(0, 0)), widget->size()};
}
} // namespace

// While a connection test waits for a server that answers late, the spinner turns between the status
// line and the button; it is gone once the result shows. The button never moves and nothing on the
// Connection row lies over anything else.
TEST(ConnectionTestSpinner, TurnsWhileTheTestRunsAndLeavesTheButtonWhereItIs) {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    FakeHttpServer server;
    // The server answers once the test has looked at the running test (or after a bound, so nothing hangs).
    const auto looked = std::make_shared<ThreadSignal>();
    server.on(QStringLiteral("GET"), QStringLiteral("/v1/models"), [looked](const FakeHttpServer::Request&) {
        looked->waitFor(std::chrono::seconds(30));
        return FakeHttpServer::Response{200, {}, "{}", {}, {}, {}};
    });
    qputenv("GLINTFRAME_ENDPOINT_OPENAI", (server.baseUrl().toString() + "/v1").toUtf8());
    struct Unset {
        ~Unset() { qunsetenv("GLINTFRAME_ENDPOINT_OPENAI"); }
    } unset;
    ProvidersSettingsView pane;
    pane.onModelsStale = [](AIProviderID) {};
    pane.resize(640, 640);
    pane.show();
    if (!pane.keysLoaded()) {
        QSignalSpy loaded(&pane, &ProvidersSettingsView::keysDidLoad);
        EXPECT_TRUE(loaded.wait(30000));
    }
    pane.showDetail(AIProviderID::openai);
    pane.keyField(AIProviderID::openai)->setText(QStringLiteral("sk-late"));
    settle();
    QPushButton* button = pane.testButton();
    ProgressSpinner* spinner = pane.testSpinner();
    QLabel* status = pane.testStatus();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isVisible()) << "a spinner before any test";
    const QRect buttonAt = inPane(button, &pane);

    QSignalSpy finished(&pane, &ProvidersSettingsView::connectionTestFinished);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    ASSERT_TRUE(finished.isEmpty()) << "the server answered before the test could be looked at";
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(status->text(), QStringLiteral("Testing..."));
    EXPECT_EQ(inPane(button, &pane), buttonAt) << "the button moved when the test started";
    const QRect spinnerAt = inPane(spinner, &pane);
    EXPECT_LT(inPane(status, &pane).right(), spinnerAt.left()) << "status line and spinner overlap";
    EXPECT_LT(spinnerAt.right(), buttonAt.left()) << "spinner and button overlap";
    EXPECT_EQ(TextLayoutCheck::faults(pane.sectionGroup(AIProviderID::openai)).join(u'\n').toStdString(), "");

    looked->raise();
    ASSERT_TRUE(finished.wait(30000));
    settle();
    EXPECT_EQ(status->text(), QStringLiteral("✓ Connected"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(inPane(button, &pane), buttonAt) << "the button moved when the result showed";

    EXPECT_EQ(TextLayoutCheck::faults(pane.sectionGroup(AIProviderID::openai)).join(u'\n').toStdString(), "");
}
