/*
 * Drives the avatar view against a local HTTP server and checks when it fetches, shows, caches or
 * refuses a picture. The fixture replaces the view's source of sign-in state and address with
 * closures over its own signedIn and url members, so a test steers the views by assigning to
 * these. The address has to be set before a view is made, because construction already starts the
 * download. The cache is reached through static functions and outlives a single view, so it is
 * emptied around each test. Tests that download run the event loop in waitUntil and then look at
 * the picture, the cache or the number of requests.
 */
#include "ui/CloudAvatarView.h"

#include "FakeHttpServer.h"
#include "UiTestSupport.h"
#include "support/Eventually.h"

#include <QBuffer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Encodes an 8 by 8 square in memory: the buffer writes straight into bytes, so no file is needed.
QByteArray png(QColor color) {
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// The content type says PNG whatever the body holds, so a body that is not a picture has to be
// refused for its bytes and not for its declared type.
FakeHttpServer::Response picture(QByteArray body, int status = 200) {
    FakeHttpServer::Response r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = QStringLiteral("image/png");
    // Close after each answer so the server stops at once at the end of a test.
    r.headers.insert(QStringLiteral("Connection"), QStringLiteral("close"));
    return r;
}

class CloudAvatarViewTest : public testing::Test {
protected:
    void SetUp() override {
        CloudAvatarView::clearCacheForTesting();
        // Both closures capture this fixture and read its members at each call, so a later change
        // to signedIn or url is seen by views that already exist. TearDown must take them out
        // again before the fixture is destroyed, or the static source would point at a dead
        // object.
        CloudAvatarView::setSourceForTesting(
            CloudAvatarView::Source{[this] { return signedIn; }, [this] { return url; }});
    }
    void TearDown() override {
        CloudAvatarView::setSourceForTesting(std::nullopt);
        CloudAvatarView::clearCacheForTesting();
    }
    // Keeps handling events while it waits, which lets network answers arrive, and gives false
    // after 5 seconds.
    bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

    // Made only by the tests that fetch: a server stopped before its thread started listening never stops.
    FakeHttpServer& server() {
        if (!server_)
            server_ = std::make_unique<FakeHttpServer>();
        return *server_;
    }
    std::unique_ptr<FakeHttpServer> server_;
    bool signedIn = true;
    std::optional<QUrl> url;
};

} // namespace

TEST_F(CloudAvatarViewTest, TwoViewsDownloadTheSameAddressAndBothShowThePicture) {
    server().on(QStringLiteral("GET"), QStringLiteral("/me.png"), picture(png(Qt::red)));
    url = server().url(QStringLiteral("/me.png"));
    CloudAvatarView a(28), b(28);
    EXPECT_FALSE(a.shownImage());
    EXPECT_TRUE(sameColor(a.placeholderAccent(), Appearance::color(SystemColor::controlAccent, false)));
    // No events have been handled since construction, so the download is still under way here and
    // its address can be seen.
    EXPECT_EQ(a.loadingURL(), url);
    ASSERT_TRUE(waitUntil([&] { return a.shownImage() && b.shownImage(); }));
    // Neither view found the picture in the cache when it was made, so each sent its own request:
    // two views, two requests.
    EXPECT_EQ(server().requestCount(), 2);
    EXPECT_FALSE(a.loadingURL());
    EXPECT_TRUE(CloudAvatarView::isCached(*url));
    CloudAvatarView c(28);
    EXPECT_TRUE(c.shownImage()); // from the cache, no request
    EXPECT_EQ(server().requestCount(), 2);
}

TEST_F(CloudAvatarViewTest, ReloadingDuringADownloadStartsNoSecondOne) {
    FakeHttpServer::Response slow;
    slow.chunks = {{png(Qt::blue), std::chrono::milliseconds(300)}};
    slow.contentType = QStringLiteral("image/png");
    slow.headers.insert(QStringLiteral("Connection"), QStringLiteral("close"));
    server().on(QStringLiteral("GET"), QStringLiteral("/slow.png"), slow);
    url = server().url(QStringLiteral("/slow.png"));
    CloudAvatarView view(28);
    // Both reloads are called before the event loop runs again, so the first download cannot have
    // finished; the single request counted below shows that they left it to carry on.
    view.reloadImage();
    view.reloadImage();
    ASSERT_TRUE(waitUntil([&] { return view.shownImage().has_value(); }));
    EXPECT_EQ(server().requestCount(), 1);
}

TEST_F(CloudAvatarViewTest, SigningOutDuringADownloadKeepsTheGreyPlaceholder) {
    FakeHttpServer::Response slow;
    slow.chunks = {{png(Qt::green), std::chrono::milliseconds(300)}};
    slow.contentType = QStringLiteral("image/png");
    slow.headers.insert(QStringLiteral("Connection"), QStringLiteral("close"));
    server().on(QStringLiteral("GET"), QStringLiteral("/slow.png"), slow);
    url = server().url(QStringLiteral("/slow.png"));
    CloudAvatarView view(28);
    signedIn = false;
    // Changing the flag tells the view nothing; this call makes it ask the source again and give
    // up its address at once.
    view.reloadImage();
    EXPECT_FALSE(view.loadingURL());
    EXPECT_TRUE(sameColor(view.placeholderAccent(), Appearance::color(SystemColor::gray, false)));
    // The download that was under way still ends up in the cache. Waiting for that gives the view
    // its chance to show the picture wrongly before the last check.
    ASSERT_TRUE(waitUntil([&] { return CloudAvatarView::isCached(*url); }));
    // The view decides in the call that caches the picture; what that call handed on has run too.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    EXPECT_FALSE(view.shownImage()) << "shown although the user signed out meanwhile";
}

TEST_F(CloudAvatarViewTest, RejectedAnswersLeaveThePlaceholderAndCacheNothing) {
    server().on(QStringLiteral("GET"), QStringLiteral("/text"), picture("not an image"));
    server().on(QStringLiteral("GET"), QStringLiteral("/missing"), picture(png(Qt::red), 404));
    server().on(QStringLiteral("GET"), QStringLiteral("/huge"),
                picture(QByteArray(int(CloudAvatarView::maxPictureBytes) + 1024, 'x')));
    FakeHttpServer::Response redirect = picture({}, 302);
    // Points at a good picture, so a view that followed the redirect would show it and send a
    // fifth request.
    redirect.headers.insert(QStringLiteral("Location"), server().url(QStringLiteral("/me.png")).toString());
    server().on(QStringLiteral("GET"), QStringLiteral("/moved"), redirect);
    server().on(QStringLiteral("GET"), QStringLiteral("/me.png"), picture(png(Qt::red)));
    for (const char* path : {"/text", "/missing", "/huge", "/moved"}) {
        url = server().url(QString::fromLatin1(path));
        CloudAvatarView view(28);
        // The loading address goes away when an attempt ends, also when it fails, so this waits
        // for the refusal itself.
        ASSERT_TRUE(waitUntil([&] { return !view.loadingURL(); })) << path;
        EXPECT_FALSE(view.shownImage()) << path;
        EXPECT_FALSE(CloudAvatarView::isCached(*url)) << path;
    }
    EXPECT_EQ(server().requestCount(), 4); // the redirect was not followed
}

TEST_F(CloudAvatarViewTest, OnlySecureAddressesAreFetched) {
    for (const char* address : {"http://example.com/me.png", "ftp://example.com/me.png", "file:///etc/passwd"}) {
        url = QUrl(QString::fromLatin1(address));
        CloudAvatarView view(28);
        // Looked at straight after construction: the address is turned down before a download
        // starts, so the test needs neither a wait nor a server.
        EXPECT_FALSE(view.loadingURL()) << address;
        EXPECT_FALSE(view.shownImage()) << address;
    }
}

TEST_F(CloudAvatarViewTest, EmphasisedPlaceholderIsTranslucentWhite) {
    signedIn = false;
    CloudAvatarView view(28);
    view.setEmphasized(true);
    // The view is signed out and would be grey by the sign-out test; emphasis takes precedence and
    // gives white at 0.3 opacity.
    view.reloadImage();
    EXPECT_TRUE(sameColor(view.placeholderAccent(), Appearance::withAlpha(Qt::white, 0.3)));
}
