/*
 * Follows a crash report from a real signal to the request that delivers it. A child run of this
 * same program installs CrashCapture and raises SIGSEGV, leaving a report in the state directory
 * it shares with the parent. The parent then installs CrashCapture itself, which moves the report
 * to the pending path, and sends it through an AnalyticsClient to a local server. The other tests
 * write a pending report by hand or check the report encoding alone.
 */
#include "FakeHttpServer.h"
#include "HttpRequestCounter.h"
#include "TempHome.h"
#include "platform/UserDefaults.h"
#include "platform/XdgPaths.h"
#include "platform/analytics/AnalyticsClient.h"
#include "platform/analytics/CrashCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {
constexpr const char* kChildStateVariable = "GF_CRASH_TEST_STATE_HOME";

// Hands the previous run's report to a client pointed at the loopback ingestion service, as the
// analytics set-up does at start.
struct CrashSending : ::testing::Test {
    TempHome home;
    QTemporaryDir dir;
    UserDefaults store{dir.path() + "/defaults.json"};
    FakeHttpServer ingestion;
    HttpRequestCounter requestsMade;
    AnalyticsClient client;

    void SetUp() override {
        UserDefaults::setStandardForTesting(&store);
        ingestion.on("POST", "/batch/", FakeHttpServer::Response{});
    }
    // store is a member of the fixture, so the standard defaults must let go of it before it is
    // destroyed.
    void TearDown() override { UserDefaults::setStandardForTesting(nullptr); }
    void setUpClient(const QString& key) {
        AnalyticsClientConfig config;
        config.projectKey = key;
        config.host = ingestion.baseUrl();
        client.setup(config);
    }
    // The result is only what sendPendingReport answered, not proof of delivery; a test that needs
    // the request waits for it on ingestion.
    bool sendPending() {
        const bool sent = CrashCapture::sendPendingReport(
            [this](const QString& event, const QVariantMap& properties) { client.capture(event, properties); });
        client.flush();
        return sent;
    }
};
} // namespace

// Runs only inside the child process that CrashCapture.ARealCrashIsReportedAtTheNextStart starts.
TEST(CrashCaptureChild, DISABLED_CrashesWhenAsked) {
    const QByteArray stateHome = qgetenv(kChildStateVariable);
    // Without the variable the test skips, so running the program with disabled tests enabled does
    // not kill the whole run.
    if (stateHome.isEmpty())
        GTEST_SKIP() << "only runs as the crashing child";
    // Set before install and the crash, so that the report lands in the directory where the parent
    // looks for it.
    qputenv("XDG_STATE_HOME", stateHome);
    CrashCapture::install();
    std::raise(SIGSEGV);
}

TEST_F(CrashSending, ARealCrashIsReportedAtTheNextStart) {
    // The crashing run.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildStateVariable, qEnvironmentVariable("XDG_STATE_HOME"));
    child.setProcessEnvironment(environment);
    // The filter keeps the child to the crashing suite, and the second flag is needed because
    // GoogleTest otherwise passes over names that start with DISABLED_.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=CrashCaptureChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(30'000));
    // CrashExit means the signal still ended the process after it was captured; a handler that
    // left with a normal exit would fail here.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
    ASSERT_GT(QFile(CrashCapture::reportPath()).size(), 0);
    // Masks out the owner's bits: a file with mode 0600 gives the empty set, while 0644 would
    // leave ReadGroup and ReadOther.
    EXPECT_EQ(QFile(CrashCapture::reportPath()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    // The next start: the report is set aside, read back and sent once.
    CrashCapture::install();
    setUpClient("phc_test_key");
    ASSERT_TRUE(sendPending());
    // The request may arrive after sendPending has returned, so the first one is read only once it
    // is in.
    ASSERT_TRUE(ingestion.waitForRequests(1));
    const QJsonObject body = QJsonDocument::fromJson(ingestion.requests().first().body).object();
    EXPECT_EQ(body.value("api_key").toString(), "phc_test_key");
    const QJsonObject event = body.value("batch").toArray().first().toObject();
    EXPECT_EQ(event.value("event").toString(), "$exception");
    const QJsonObject properties = event.value("properties").toObject();
    EXPECT_EQ(properties.value("signal").toInt(), SIGSEGV);
    // The number in this text is SIGSEGV's value on Linux.
    EXPECT_EQ(properties.value("$exception_type").toString(), "signal 11");
    EXPECT_EQ(properties.value("crashed_version").toString(), GLINTFRAME_VERSION);
    EXPECT_FALSE(properties.value("frames").toArray().isEmpty());

    EXPECT_FALSE(QFile::exists(CrashCapture::pendingReportPath()));
    EXPECT_FALSE(sendPending()); // never twice
    EXPECT_EQ(requestsMade.count(), 1) << "something more was sent";
    EXPECT_EQ(client.queuedCount(), 0) << "something waits to be sent later";
    EXPECT_EQ(ingestion.requestCount(), 1);
}

TEST_F(CrashSending, NothingIsSentWithoutAProjectKey) {
    // QFile::open creates the file but not its directory, so the directory has to exist first.
    ASSERT_TRUE(XdgPaths::ensurePrivateDir(XdgPaths::stateDir()));
    QFile pending(CrashCapture::pendingReportPath());
    ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
    // Stands in for a crash and the following install, so no child process is needed.
    pending.write(CrashCapture::encodeReport(SIGABRT, 1'700'000'000'000, {0x1000, 0x2000}));
    pending.close();

    setUpClient(QString());
    sendPending();
    EXPECT_EQ(requestsMade.count(), 0) << "sent without a project key";
    EXPECT_EQ(client.queuedCount(), 0) << "kept to be sent once a key is set";
    EXPECT_EQ(ingestion.requestCount(), 0);
    EXPECT_FALSE(QFile::exists(CrashCapture::pendingReportPath())); // not kept to be sent later either
}

TEST(CrashReport, ReadsBackWhatWasWrittenAndRejectsOtherBytes) {
    const QVariantMap properties =
        CrashCapture::decodeReport(CrashCapture::encodeReport(SIGBUS, 1'700'000'000'123, {0xdeadbeef, 0x10}));
    EXPECT_EQ(properties.value("signal").toInt(), SIGBUS);
    // The milliseconds must survive exactly, and the value does not fit in 32 bits, hence
    // toLongLong.
    EXPECT_EQ(properties.value("crashed_at_ms").toLongLong(), 1'700'000'000'123);
    EXPECT_EQ(properties.value("frames").toStringList(), (QStringList{"0xdeadbeef", "0x10"}));
    // Empty or foreign input decodes to an empty map.
    EXPECT_TRUE(CrashCapture::decodeReport({}).isEmpty());
    EXPECT_TRUE(CrashCapture::decodeReport("\xff\xff\xff\xff not a report").isEmpty());
}
