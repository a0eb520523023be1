/*
 * Tests the update check against a feed from a fake local server, with the browser and the user's
 * clicks replaced. The fixture makes its own settings store the standard one, fixes the
 * application version at 1.4.0 and runs a timer that answers message boxes. A test then serves a
 * feed, runs a check and compares the reported message, the dialog text, the opened pages or the
 * number of requests. The version comparison is tested without the fixture.
 */
#include "FakeHttpServer.h"
#include "HttpRequestCounter.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "support/Eventually.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
// A feed on loopback, the settings pointing at it, and the user's answer to the dialog scripted.
struct UpdaterTest : ::testing::Test {
    // Declared before the store, which builds its path from this directory during construction.
    QTemporaryDir dir;
    UserDefaults store{dir.path() + "/defaults.json"};
    FakeHttpServer feed;
    QList<QUrl> opened;
    QStringList dialogTexts;
    QTimer dialogCloser;
    // When true, the download page button is clicked if the dialog has one; otherwise OK is.
    bool clickOpenPage = false;
    QString savedVersion;

    void SetUp() override {
        UserDefaults::setStandardForTesting(&store);
        // The application version is shared by the whole process, so TearDown puts the old one
        // back for later tests.
        savedVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion("1.4.0");
        Workspace::setOpenUrlHandlerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
        // Answers each dialog as the user would, and remembers what it said.
        QObject::connect(&dialogCloser, &QTimer::timeout, [this] {
            // The timer fires in whichever event loop is running, including one run by an open
            // dialog. Ticks without a message box do nothing.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            dialogTexts << box->text();
            // OK is the fallback, so a dialog that lacks the page button is still closed even if
            // clickOpenPage is set.
            QAbstractButton* choice = box->button(QMessageBox::Ok);
            for (QAbstractButton* button : box->buttons())
                if (clickOpenPage && button->text() == "Open Download Page")
                    choice = button;
            choice->click();
        });
        dialogCloser.start(10);
    }
    void TearDown() override {
        // The handler captures the fixture and the standard store is one of its members, so both
        // are detached before the fixture is destroyed.
        Workspace::setOpenUrlHandlerForTesting({});
        QCoreApplication::setApplicationVersion(savedVersion);
        UserDefaults::setStandardForTesting(nullptr);
    }
    void serveFeed(const QByteArray& json) {
        store.setValue(Updater::feedUrlKey, feed.url("/feed.json").toString());
        FakeHttpServer::Response response;
        response.body = json;
        feed.on("GET", "/feed.json", response);
    }
    // Returns the message carried by checkFinished, or a short reason that makes the caller's
    // comparison fail. dialogTexts must be empty beforehand, or the wait for the dialog ends at
    // once on an old text.
    QString checkAndWait(Updater& updater) {
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        // The spy may already hold a signal sent during checkForUpdates; wait() alone would then
        // wait for a second one.
        if (finished.isEmpty() && !finished.wait(5000))
            return "no answer";
        // The dialog follows the signal; wait until the user has answered it.
        if (!QTest::qWaitFor([this] { return !dialogTexts.isEmpty(); }, 30000))
            return "no dialog";
        return finished.at(0).at(0).toString();
    }
};
} // namespace

TEST_F(UpdaterTest, StartingFetchesNothing) {
    serveFeed(R"({"version": "2.0.0", "url": "https://glintframe.app/download"})");
    HttpRequestCounter requestsMade;
    Updater updater;
    updater.start();
    EXPECT_TRUE(updater.hasStarted());
    // What starting hands on to the next turns of the event loop has run too.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    EXPECT_EQ(requestsMade.count(), 0) << "starting fetched something";
    EXPECT_EQ(feed.requestCount(), 0);
    EXPECT_TRUE(dialogTexts.isEmpty());
}

TEST_F(UpdaterTest, AUserCheckTellsAndOnlyOpensThePageWhenAsked) {
    serveFeed(R"({"version": "2.0.0", "url": "https://glintframe.app/download"})");
    Updater updater;
    EXPECT_EQ(checkAndWait(updater), "Glintframe 2.0.0 is available (you have 1.4.0).");
    EXPECT_TRUE(updater.hasStarted());
    EXPECT_EQ(dialogTexts, QStringList{"Glintframe 2.0.0 is available (you have 1.4.0)."});
    EXPECT_EQ(feed.requestCount(), 1);
    EXPECT_TRUE(opened.isEmpty()); // the user said OK: nothing is opened, nothing downloaded

    clickOpenPage = true;
    // Without this, the text from the first check would pass for the answer to the second.
    dialogTexts.clear();
    checkAndWait(updater);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://glintframe.app/download")});
    EXPECT_EQ(feed.requestCount(), 2); // the page goes to the browser, not through this program
}

TEST_F(UpdaterTest, AnswersForEveryKindOfFeed) {
    struct Case {
        const char* name;
        QByteArray feedJson; // empty: no feed configured
        QString message;
    };
    // An older version in the feed gets the same answer as an equal one, so going back is not
    // offered.
    const Case cases[] = {
        {"same version", R"({"version": "1.4.0"})", "Glintframe 1.4.0 is the newest version."},
        {"older version", R"({"version": "1.3.9"})", "Glintframe 1.4.0 is the newest version."},
        {"unreadable feed", "<html>", "The update check did not get an answer it understands."},
        {"no feed", "",
         "Glintframe 1.4.0 is installed. This build has no update feed; updates come with your "
         "package manager."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogTexts.clear();
        // Removing the setting is what stands for "no feed"; an empty response body would be a
        // different case.
        if (c.feedJson.isEmpty())
            store.remove(Updater::feedUrlKey);
        else
            serveFeed(c.feedJson);
        Updater updater;
        EXPECT_EQ(checkAndWait(updater), c.message);
    }
}

TEST_F(UpdaterTest, ADownloadPageThatIsNotSecureIsNotOffered) {
    serveFeed(R"({"version": "9.0", "url": "http://example.com/setup.sh"})");
    // The scripted user would take the page button if it were there, so an empty list of opened
    // pages shows that it was not offered. The newer version is still announced.
    clickOpenPage = true;
    Updater updater;
    EXPECT_EQ(checkAndWait(updater), "Glintframe 9.0 is available (you have 1.4.0).");
    EXPECT_TRUE(opened.isEmpty());
}

// Parts compare as numbers: 10 is above 9, though as text "1.10.0" sorts before "1.9.3". A missing
// part does not make 1.2.0 newer than 1.2, and text that is no version is not newer either.
TEST(UpdaterVersions, NewerComparesDottedNumbers) {
    EXPECT_TRUE(Updater::isNewer("1.10.0", "1.9.3"));
    EXPECT_TRUE(Updater::isNewer("2", "1.99"));
    EXPECT_FALSE(Updater::isNewer("1.2.0", "1.2"));
    EXPECT_FALSE(Updater::isNewer("garbage", "1.0"));
}
