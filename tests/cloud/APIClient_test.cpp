/*
 * Checks the upload path of the API client against a fake HTTP server that plays both the cloud
 * service and the storage host. A scene scripts the three answers an upload needs: a start that
 * names a storage address, the PUT to it, and the completion. Tests overwrite an answer where
 * needed, run the upload to its end, and compare the outcome with the ordered list of requests the
 * server saw. The last test needs no server and looks at header replacement and address building
 * alone.
 */
#include "FakeHttpServer.h"
#include "cloud/APIClient.h"
#include "platform/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <qcorotask.h>

namespace {

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject screenshotRecord() {
    return {{"id", "shot-1"},
            {"name", "Glintframe.png"},
            {"content_type", "image/png"},
            {"size_bytes", 1048576},
            {"width", 1280},
            {"height", 720},
            {"created_at", "2026-12-14T12:00:00Z"},
            {"share_url", "https://glintframe.app/s/abc"},
            {"image_url", "https://cdn.glintframe.app/abc.png"}};
}

// The numbers do not add up: 1 << 30 less 2048 is 1073739776, not 4096. A test that reads back
// 4096 therefore proves the answer's own value is used, not a difference worked out by the client.
QJsonObject storageRecord() {
    return {{"used_bytes", 2048}, {"limit_bytes", 1 << 30}, {"remaining_bytes", 4096}};
}

// A cloud service and a storage host on one fake server. The service names a storage address with two
// headers for the PUT.
struct Scene {
    Scene() {
        target = {{"upload_id", "abc"},
                  {"upload_url", server.url("/storage/object-1").toString()},
                  {"expires_at", "2026-12-14T13:00:00Z"},
                  {"headers", QJsonObject{{"Content-Type", "image/png"}, {"x-storage-meta", "v1"}}}};
        serveTarget();
        server.on("PUT", "/storage/object-1", FakeHttpServer::Response{200, {}, {}, {}, "text/plain"});
        server.on("POST", "/v1/screenshots/uploads/abc/complete",
                  FakeHttpServer::Response{
                      200, {}, json({{"screenshot", screenshotRecord()}, {"storage", storageRecord()}})});
    }
    void serveTarget() {
        // The JSON is made at the moment of the call, so a later change to target reaches the
        // server only after another call.
        server.on("POST", "/v1/screenshots/uploads", FakeHttpServer::Response{200, {}, json(target)});
    }

    APIClient client(std::optional<QString> token = QStringLiteral("session-token-1")) const {
        return APIClient(server.baseUrl(), QStringLiteral("device-42"), QStringLiteral("Test computer"), token);
    }
    // The upload's result, or the error it ended with (status -1: not an APIClientResponseError).
    struct Outcome {
        std::optional<CloudScreenshotUploadResponse> response;
        int status = -1;
        QString message;
    };
    // waitFor does not carry exceptions out of a task: the task catches them itself.
    static QCoro::Task<Outcome> attempt(APIClient client, QByteArray bytes) {
        // client and bytes are by-value parameters, so the coroutine keeps its own copies for as
        // long as it is suspended.
        Outcome outcome;
        try {
            outcome.response =
                co_await client.uploadScreenshot(bytes, QStringLiteral("Glintframe.png"), QStringLiteral("image/png"),
                                                 1280, 720, QStringLiteral("link"));
        } catch (const APIClientResponseError& e) {
            // Handlers are tried in order, so the one that can read a status code stands before
            // the general one, which leaves status at -1.
            outcome.status = e.statusCode();
            outcome.message = e.message();
        } catch (const UserFacingError& e) {
            outcome.message = e.message();
        }
        co_return outcome;
    }
    Outcome upload(const QByteArray& bytes) const { return QCoro::waitFor(attempt(client(), bytes)); }
    // Only method and path are joined, in the order the server lists them, so one comparison
    // checks both which requests were sent and their sequence.
    QStringList requestLine() const {
        QStringList lines;
        for (const auto& r : server.requests())
            lines << r.method + " " + r.path;
        return lines;
    }

    FakeHttpServer server;
    QJsonObject target;
};

// Gives each TEST_F its own server and scripted answers. The table test below builds a plain Scene
// per case instead.
class Upload : public ::testing::Test, public Scene {};

} // namespace

TEST_F(Upload, StartsSendsTheBytesToTheNamedAddressAndCompletes) {
    const QByteArray bytes(1048576, '\x5a');
    const Outcome outcome = upload(bytes);
    ASSERT_TRUE(outcome.response) << outcome.message.toStdString();
    EXPECT_EQ(outcome.response->screenshot.id, QStringLiteral("shot-1"));
    EXPECT_EQ(outcome.response->screenshot.share_url, QStringLiteral("https://glintframe.app/s/abc"));
    EXPECT_EQ(outcome.response->storage.remaining_bytes, 4096);

    // Must hold before the list is indexed: requests[0] to requests[2] exist only if all three
    // were sent.
    ASSERT_EQ(requestLine(), (QStringList{"POST /v1/screenshots/uploads", "PUT /storage/object-1",
                                          "POST /v1/screenshots/uploads/abc/complete"}));
    // Kept in a local so that the references taken from it below stay valid.
    const auto requests = server.requests();
    const FakeHttpServer::Request& start = requests[0];
    EXPECT_EQ(start.headers.value("authorization"), QStringLiteral("Bearer session-token-1"));
    EXPECT_EQ(start.headers.value("x-device-id"), QStringLiteral("device-42"));
    EXPECT_EQ(start.headers.value("x-platform"), QStringLiteral("linux"));
    EXPECT_EQ(start.headers.value("content-type"), QStringLiteral("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(start.body).object();
    EXPECT_EQ(body.value("size_bytes").toInteger(), 1048576);
    EXPECT_EQ(body.value("name").toString(), QStringLiteral("Glintframe.png"));
    EXPECT_EQ(body.value("content_type").toString(), QStringLiteral("image/png"));
    EXPECT_EQ(body.value("width").toInt(), 1280);
    EXPECT_EQ(body.value("height").toInt(), 720);
    EXPECT_EQ(body.value("visibility").toString(), QStringLiteral("link"));

    // The storage host gets the bytes with the headers the service listed and none of our credentials.
    const FakeHttpServer::Request& put = requests[1];
    EXPECT_EQ(put.body, bytes);
    EXPECT_EQ(put.headers.value("content-type"), QStringLiteral("image/png"));
    EXPECT_EQ(put.headers.value("x-storage-meta"), QStringLiteral("v1"));
    EXPECT_FALSE(put.headers.contains("authorization"));
    EXPECT_FALSE(put.headers.contains("x-device-id"));

    const FakeHttpServer::Request& complete = requests[2];
    EXPECT_EQ(complete.body, QByteArray("{}"));
    EXPECT_EQ(complete.headers.value("authorization"), QStringLiteral("Bearer session-token-1"));
}

TEST(UploadFailures, CarryTheStatusAndTheTextForTheUser) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> arrange;
        // 0 differs from -1: it means an APIClientResponseError was thrown with code 0, which is
        // how the client reports an upload address it rejects without sending the bytes.
        int status;
        QString message;
        QStringList requests;
    };
    const QStringList startOnly{"POST /v1/screenshots/uploads"};
    const QStringList noCompletion{"POST /v1/screenshots/uploads", "PUT /storage/object-1"};
    const QList<Case> cases = {
        {"refused start with an error text",
         [](Scene& t) {
             // Registering the same method and path again replaces the scene's answer. Both texts
             // are present here, and error is the one expected over message.
             t.server.on("POST", "/v1/screenshots/uploads",
                         FakeHttpServer::Response{402, {}, json({{"error", "Storage full"}, {"message", "Upgrade"}})});
         },
         402, "Storage full", startOnly},
        {"refused start with a message only",
         [](Scene& t) {
             t.server.on("POST", "/v1/screenshots/uploads",
                         FakeHttpServer::Response{429, {}, json({{"message", "Slow down"}})});
         },
         429, "Slow down", startOnly},
        {"storage host refuses with a page",
         [](Scene& t) {
             // The body is not JSON, so the general text is expected, while the host's own status
             // 403 is kept.
             t.server.on("PUT", "/storage/object-1", FakeHttpServer::Response{403, {}, "<Error/>", {}, "text/xml"});
         },
         403, "Request failed", noCompletion},
        {"empty upload address",
         [](Scene& t) {
             t.target["upload_url"] = "";
             t.serveTarget();
         },
         0, "Upload service returned an invalid URL", startOnly},
        {"insecure upload address",
         [](Scene& t) {
             t.target["upload_url"] = "http://storage.example.com/object-1";
             t.serveTarget();
         },
         0, "Upload service returned an invalid URL", startOnly},
        {"relative upload address",
         [](Scene& t) {
             // This path would match the scene's PUT answer if it were resolved against the server
             // address; the request list shows that no such PUT is sent.
             t.target["upload_url"] = "/storage/object-1";
             t.serveTarget();
         },
         0, "Upload service returned an invalid URL", startOnly},
    };
    for (const Case& c : cases) {
        // A new scene per case keeps the recorded requests and replaced answers of one case out of
        // the next.
        Scene fresh;
        c.arrange(fresh);
        const Scene::Outcome outcome = fresh.upload(QByteArray(100, 'x'));
        EXPECT_FALSE(outcome.response) << c.what;
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        EXPECT_EQ(fresh.requestLine(), c.requests) << c.what;
    }
}

TEST_F(Upload, AnswersAreDecodedStrictlyOnlyWhereTheFieldIsRequired) {
    QJsonObject withoutLink = screenshotRecord();
    // share_url is optional: without it the upload succeeds and the field stays unset.
    withoutLink.remove("share_url");
    server.on("POST", "/v1/screenshots/uploads/abc/complete",
              FakeHttpServer::Response{200, {}, json({{"screenshot", withoutLink}, {"storage", storageRecord()}})});
    Outcome outcome = upload("png");
    ASSERT_TRUE(outcome.response) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.response->screenshot.share_url);

    QJsonObject withoutImage = screenshotRecord();
    withoutImage.remove("image_url");
    server.on("POST", "/v1/screenshots/uploads/abc/complete",
              FakeHttpServer::Response{200, {}, json({{"screenshot", withoutImage}, {"storage", storageRecord()}})});
    outcome = upload("png");
    EXPECT_FALSE(outcome.response);
    // A missing image_url fails the decoding although the server answered 200, so the error
    // carries no response status and its text names the field.
    EXPECT_EQ(outcome.status, -1);
    EXPECT_TRUE(outcome.message.contains("image_url")) << outcome.message.toStdString();
}

TEST(APIClientHeaders, SignedOutFallbackAndReplacement) {
    const APIClient signedOut(QUrl("https://api.example.test"), "dev", std::nullopt, std::nullopt);
    HttpRequest request;
    // The stale header is spelled in lower case, so finding exactly one afterwards, whatever its
    // case, shows that applyHeaders replaces it instead of adding a second.
    request.headers.append(HttpHeader("authorization", "Bearer stale"));
    signedOut.applyHeaders(request, QStringLiteral("anon"));
    int authorizations = 0;
    for (const auto& [name, value] : request.headers)
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0) {
            ++authorizations;
            EXPECT_EQ(value, QByteArray("Bearer anon"));
        }
    EXPECT_EQ(authorizations, 1);
    // The escaped slash must survive: decoded, a%2Fb would become two path segments and name a
    // different endpoint.
    EXPECT_EQ(signedOut.endpoint("v1/screenshots/uploads/a%2Fb/complete").toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example.test/v1/screenshots/uploads/a%2Fb/complete"));
}
