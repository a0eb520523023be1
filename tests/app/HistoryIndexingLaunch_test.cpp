#include "Eventually.h"
#include "ShellFixture.h"

#include "TempHome.h"
#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "capture/output/CaptureHistoryRecorder.h"
#include "core/AppPreferences.h"
#include "history/HistorySearchIndex.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QScopeGuard>
#include <QtTest/QTest>

namespace {
// The launch runs against a fresh home, with the cloud pointed at a closed local port.
struct HistoryIndexingLaunch : ShellFixture {
    TempHome home;
    static QByteArray variable(const char* endpoint) { return QByteArray("GLINTFRAME_ENDPOINT_").append(endpoint); }
    void SetUp() override {
        for (const char* name : {"CLOUD_API", "WEB_SITE", "OPENROUTER", "OPENAI", "ANTHROPIC"})
            qputenv(variable(name).constData(), "http://127.0.0.1:9");
        ShellFixture::SetUp();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        for (const char* name : {"CLOUD_API", "WEB_SITE", "OPENROUTER", "OPENAI", "ANTHROPIC"})
            qunsetenv(variable(name).constData());
    }
};

// A window-sized capture with a few lines of ordinary interface text.
QImage textCapture(const QStringList& lines) {
    static const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0, "DejaVu Sans"));
    font.setPixelSize(14);
    QImage image(720, 60 + 28 * int(lines.size()), QImage::Format_RGB32);
    image.fill(QColor(248, 248, 248));
    QPainter p(&image);
    p.fillRect(0, 0, image.width(), 28, QColor(40, 44, 52));
    p.setFont(font);
    p.setPen(QColor(25, 25, 25));
    int y = 58;
    for (const QString& line : lines) {
        p.drawText(QPoint(20, y), line);
        y += 28;
    }
    return image;
}
} // namespace

// The user's captures get their text in the background once the program has launched, and the
// history search finds each one by a word that is only in its picture (the titles are the program's
// own "Copied Screenshot"). One of them is stored as HEIC, as the output format setting asks.
TEST_F(HistoryIndexingLaunch, CapturesAreFoundByTheWordsInTheirPictures) {
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // The launch opens the history on a worker; the captures below are recorded once it is open, as the
    // program records them. A second connection opening the new file at the same moment made the launch's
    // open fail as busy on a loaded machine (the indexer then waits for the history's next use to open it).
    HistoryService& service = delegate.services().history();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isOpen(); }, 30000))
        << "the history did not open at launch: " << service.lastError().toStdString();
    int indexed = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(HistoryNotifications::historySearchIndexDidChange), &observer,
        [&](const Notification&) { ++indexed; });

    const struct {
        QStringList lines;
        QString word;
        const char* format;
    } captures[] = {
        {{"Quarterly figures for the Harbour office", "Revenue grew steadily in every region"}, "harbour", "png"},
        {{"Meeting notes: migrate the billing database", "Owner: Priya, due Thursday"}, "thursday", "heic"},
        {{"Terminal: build finished with 3 warnings", "warning: unused variable 'marmalade'"}, "marmalade", "png"},
    };
    const HistoryStore history;
    QStringList ids;
    for (const auto& c : captures) {
        store.setValue(AppPreferences::screenshotOutputFormatKey, QString::fromLatin1(c.format));
        const std::optional<QString> id = CaptureHistoryRecorder::recordHistorySession(
            &history, textCapture(c.lines), CaptureOutputMode{}, std::nullopt, 1.0);
        ASSERT_TRUE(id);
        ids << *id;
    }
    EXPECT_TRUE(history.fetchSession(ids[1])->imagePath.endsWith(".heic"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return history.sessionsWithoutText(10).isEmpty(); }, 120000))
        << "the indexer did not read every capture";
    // The last notification is queued on this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexed >= 3; }, 30000));
    EXPECT_EQ(indexed, 3) << "one search-index change per stored text";

    const HistorySearchIndex index(history.searchDocuments());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(captures[i].word.toStdString());
        EXPECT_EQ(index.matchingIDs(historySearchTerms(captures[i].word)), QStringList{ids[i]});
        const auto match = index.match(ids[i], historySearchTerms(captures[i].word));
        ASSERT_TRUE(match);
        EXPECT_FALSE(match->highlightRanges.isEmpty());
    }
    EXPECT_EQ(index.matchingIDs(historySearchTerms("copied screenshot")).size(), 3);
    delegate.applicationWillTerminate();
}

namespace {
struct UnreadableSettingsLaunch : HistoryIndexingLaunch {};
} // namespace

// A settings file that cannot be read is kept aside and the run starts with defaults; the user is told
// once where the old file is, and the next launch (with the new file) says nothing.
TEST_F(UnreadableSettingsLaunch, TheUserIsToldOnceWhereTheOldSettingsWereKept) {
    const QString path = dir.filePath(QStringLiteral("config/defaults.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray damaged = R"({"home_shows_on_launch": {"type": "bool", "val)";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    QStringList told;
    {
        UserDefaults settings(path);
        UserDefaults::setStandardForTesting(&settings);
        // The fixture's store comes back (after the launch's pooled work has ended) before these go.
        const auto restore = qScopeGuard([&] { UserDefaults::setStandardForTesting(&store); });
        AppDelegate delegate;
        delegate.setAlertPresenterForTesting([&](const QString& title, const QString& text) { told << title << text; });
        delegate.applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() >= 2; }, 30000)) << "the user was told nothing";
        ASSERT_FALSE(settings.setAsidePath().isEmpty());
        ASSERT_EQ(told.size(), 2);
        EXPECT_EQ(told[0], "Settings Could Not Be Read");
        EXPECT_TRUE(told[1].contains(settings.setAsidePath())) << told[1].toStdString();
        QFile kept(settings.setAsidePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        settings.setValue(QStringLiteral("probe"), 1);
    }
    told.clear();
    {
        UserDefaults settings(path);
        UserDefaults::setStandardForTesting(&settings);
        // The fixture's store comes back (after the launch's pooled work has ended) before these go.
        const auto restore = qScopeGuard([&] { UserDefaults::setStandardForTesting(&store); });
        AppDelegate delegate;
        delegate.setAlertPresenterForTesting([&](const QString& title, const QString& text) { told << title << text; });
        delegate.applicationDidFinishLaunching();
        // The launch's own queued and pooled work has run: the alert of the first launch would have come.
        ASSERT_TRUE(Eventually::queuedWorkRan());
        ASSERT_TRUE(Eventually::poolWorkSettled());
        EXPECT_EQ(settings.integerValue(QStringLiteral("probe")), 1);
        EXPECT_TRUE(told.isEmpty()) << told.join(" / ").toStdString();
    }
}
