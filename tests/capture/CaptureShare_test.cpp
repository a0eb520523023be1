/*
 * Shares a small picture through CaptureDelivery to a cloud service faked on loopback and checks
 * what the user is left with: clipboard text, status HUD, the prompted flag in the defaults and
 * the tracked events. The Share fixture puts its own defaults, clipboard and service address in
 * place of the process-wide ones, and reset() rebuilds the per-share state so that one test can
 * run several independent shares. Requests received by the fake server are then read back, which
 * shows how far an upload got before it ended. The last test asks CloudAuthManager directly
 * whether a sign-in is needed.
 */
#include "FakeCloudUploads.h"
#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "capture/output/CaptureDelivery.h"
#include "cloud/CloudAuthManager.h"
#include "core/KeychainStore.h"
#include "platform/Clipboard.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "ui/ActionStatusHUD.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcorotask.h>

namespace {

// Counts both kinds of write, so a count of zero means that nothing was put on the clipboard,
// whether as text or as entries. The content is kept for setText() alone.
class TextClipboard : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>&) override { ++writes; }
    void setText(const QString& t) override { text = t, ++writes; }
    QString text;
    int writes = 0;
};

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The failures test searches the trace for this exact text, so it must be something that nothing
// else would write there.
const char* const token = "secret-session-token-7";

// A signed-in user, a cloud service on loopback and a recording clipboard. The service answers every
// upload with the screenshot record that `shareURL` describes.
class Share : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<UserDefaults>(tmp.filePath(QStringLiteral("defaults.json")));
        UserDefaults::setStandardForTesting(store.get());
        Clipboard::setSharedForTesting(&clipboard);
        // Flattens an event to name|source|override so that one string comparison covers it; a
        // boolean property turns into "true" or "false", as in
        // "cloud_share_link_created|linux|false".
        delivery.track = [this](const QString& e, const QVariantMap& p) {
            events << e + "|" + p.value("source").toString() + "|" + p.value("visibility_override").toString();
        };
        reset();
    }
    // A fresh service, the token stored again (with the newline a paste may leave), the default link.
    void reset() {
        server = std::make_unique<FakeHttpServer>();
        // The address belongs to the server made just above, so it has to be set again whenever
        // the server is replaced.
        qputenv("GLINTFRAME_ENDPOINT_CLOUD_API", server->baseUrl().toString().toUtf8());
        secrets.items.clear();
        secrets.items.insert(QString::fromLatin1(KeychainAccount::cloudSession), QByteArray(token) + "\n");
        shareURL = QStringLiteral("https://glintframe.app/s/abc");
        // Assigning a fresh object clears the text and the count but keeps the address, so the
        // pointer registered in SetUp() stays valid.
        clipboard = TextClipboard();
        ActionStatusHUD::shared().dismiss();
        // The lambda reads shareURL when the service answers, not now. A test can therefore change
        // the link after reset() and still affect the next upload.
        serveScreenshotUploads(*server, [this] { return shareURL; });
    }
    // The shared pointers refer to members of this fixture, so they are cleared here, before those
    // members are destroyed.
    void TearDown() override {
        ActionStatusHUD::shared().dismiss();
        qunsetenv("GLINTFRAME_ENDPOINT_CLOUD_API");
        Clipboard::setSharedForTesting(nullptr);
        UserDefaults::setStandardForTesting(nullptr);
    }
    // Waits in an event loop until the coroutine has finished, so callers can check the results on
    // the next line. Without a visibility, the choice is left to the stored preference.
    bool share(std::optional<CloudShareVisibility> visibility = std::nullopt) {
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return QCoro::waitFor(delivery.shareToCloud(image, std::nullopt, visibility, 1.0));
    }
    // With no HUD showing this gives a default state, so a comparison fails with a readable
    // message instead of reading an empty optional.
    HUDState hudState() const { return ActionStatusHUD::shared().currentState().value_or(HUDState()); }
    bool prompted() const {
        return store->boolValue(QString::fromLatin1(CaptureDelivery::cloudShareVisibilityPromptedKey));
    }

    // Declared before the store because members are destroyed in reverse order: the directory
    // outlives the object whose file lies in it.
    QTemporaryDir tmp;
    std::unique_ptr<UserDefaults> store;
    FakeSecretStore secrets;
    TextClipboard clipboard;
    std::unique_ptr<FakeHttpServer> server;
    QString shareURL = QStringLiteral("https://glintframe.app/s/abc");
    CaptureDelivery delivery;
    QStringList events;
};

} // namespace

TEST_F(Share, FirstPublicLinkExplainsItselfLongerThenTheShortMessage) {
    ASSERT_TRUE(share());
    EXPECT_EQ(clipboard.text, shareURL);
    // The comparison covers the link carried by the HUD as well as its message.
    EXPECT_EQ(hudState(), HUDState::shared(QString(), "Public link copied - anyone with it can view", QUrl(shareURL)));
    EXPECT_TRUE(ActionStatusHUD::shared().hasPendingDismiss());
    EXPECT_TRUE(prompted());
    EXPECT_EQ(events, QStringList{"cloud_share_link_created|linux|false"});
    // The first request opens the upload and carries the picture's metadata as JSON.
    const auto start = server->requests().constFirst();
    // The stored token ends in a newline and the expected header does not, so this also shows that
    // the token is trimmed before it is sent.
    EXPECT_EQ(start.headers.value("authorization"), QStringLiteral("Bearer ") + token);
    const QJsonObject body = QJsonDocument::fromJson(start.body).object();
    EXPECT_EQ(body.value("visibility").toString(), QStringLiteral("link"));
    EXPECT_TRUE(body.value("name").toString().endsWith(".png"));
    EXPECT_EQ(body.value("width").toInt(), 64);

    // Differs from the first share in two ways: the prompted flag is now set, and the visibility
    // is passed explicitly, which is what turns the override field of the event to true.
    ASSERT_TRUE(share(CloudShareVisibility::publicLink));
    EXPECT_EQ(hudState().message, QStringLiteral("Public link copied"));
    EXPECT_EQ(events.constLast(), QStringLiteral("cloud_share_link_created|linux|true"));
}

TEST_F(Share, PrivateUploadCopiesTheDashboardPageAndNeverMarksThePrompt) {
    store->setValue(QStringLiteral("cloud_share_visibility"), QStringLiteral("private"));
    ASSERT_TRUE(share());
    // A private upload ignores shareURL and links to the record's own page. The id goes into the
    // path percent-encoded: %20 is a space, followed by the 9.
    EXPECT_EQ(clipboard.text, QStringLiteral("https://glintframe.app/dashboard/screenshots/shot%209"));
    EXPECT_EQ(hudState().message, QStringLiteral("Private link copied - only you can view it"));
    EXPECT_FALSE(prompted());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(server->requests().constFirst().body).object().value("visibility").toString(),
              QStringLiteral("private"));
}

TEST_F(Share, FailuresEndInTheErrorStateWithTheClipboardUntouched) {
    // The request count tells where the share stopped: 0 means before any network use, 1 means the
    // opening request was refused, and 3 means the upload ran through but its link was not
    // accepted.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString message;
        int requests;
    };
    const QList<Case> cases = {
        {"signed out", [this] { secrets.items.clear(); }, "Sign in to share screenshots", 0},
        {"blank token", [this] { secrets.items.insert(KeychainAccount::cloudSession, " \n"); },
         "Sign in to share screenshots", 0},
        {"no share link", [this] { shareURL.clear(); }, "The share link could not be created", 3},
        {"insecure share link", [this] { shareURL = "http://glintframe.example/s/1"; },
         "The share link could not be created", 3},
        {"service refuses",
         [this] {
             // Registered after reset() has set up the normal answers, and takes their place for
             // this route. The HUD is expected to show the service's own error text.
             server->on(
                 "POST", "/v1/screenshots/uploads",
                 FakeHttpServer::Response{403, {}, json({{"error", "Cloud sharing is disabled for this account"}})});
         },
         "Cloud sharing is disabled for this account", 1},
    };
    for (const Case& c : cases) {
        // Has to run before arrange(), which alters the token, link or route that reset() has just
        // restored.
        reset();
        c.arrange();
        EXPECT_FALSE(share()) << c.what;
        EXPECT_EQ(hudState(), HUDState::error("Share", c.message, false)) << c.what;
        // Unlike the success message, an error has no timed dismissal and stays up.
        EXPECT_FALSE(ActionStatusHUD::shared().hasPendingDismiss()) << c.what;
        EXPECT_EQ(clipboard.writes, 0) << c.what;
        EXPECT_EQ(server->requestCount(), c.requests) << c.what;
        EXPECT_FALSE(prompted()) << c.what;
    }
    // The token went to the service and nowhere else: not into the trace.
    QFile trace(TraceLog::currentPath());
    // If the trace cannot be opened there is nothing to search, and the check is skipped.
    if (trace.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(trace.readAll().contains(token));
    }
}

TEST(CloudUploadRequirement, SignedOutOnly) {
    // The calls below take no store, so constructing the fake is enough to put it in place of the
    // real one. It starts empty, which counts as signed out.
    FakeSecretStore secrets;
    const auto requirement = CloudAuthManager::uploadRequirement();
    ASSERT_TRUE(requirement);
    EXPECT_EQ(requirement->title, QStringLiteral("Sign in to share"));
    EXPECT_EQ(requirement->message, QStringLiteral("Sign in to Glintframe Cloud before uploading this screenshot."));
    EXPECT_EQ(requirement->actionTitle, QStringLiteral("Sign In"));
    // Blanks on both sides are trimmed, leaving "t". As something remains, the user counts as
    // signed in.
    secrets.items.insert(KeychainAccount::cloudSession, "  t  ");
    EXPECT_FALSE(CloudAuthManager::uploadRequirement());
    EXPECT_EQ(CloudAuthManager::sessionToken(), QStringLiteral("t"));
}
