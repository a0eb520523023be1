/*
 * Checks the fake HTTP server through a real QNetworkAccessManager: a chunked response has to
 * arrive in separate reads, the received request has to be recorded, and a path without a route
 * has to answer 404.
 */
#include "FakeHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The fake's streamed responses must reach a Qt client piece by piece, as real server-sent events do;
// otherwise stream parsers would only ever be tested on whole bodies.
TEST(FakeHttpServer, ChunkedResponseArrivesIncrementally) {
    FakeHttpServer server;
    FakeHttpServer::Response response;
    response.contentType = "text/event-stream";
    // The 400 ms pause keeps the pieces apart; sent back to back, both could turn up in the first
    // read.
    response.chunks = {{"data: one\n\n", 0ms}, {"data: two\n\n", 400ms}};
    server.on("POST", "/v1/stream", response);

    QNetworkAccessManager manager;
    QNetworkRequest request(server.url("/v1/stream"));
    request.setRawHeader("Authorization", "Bearer t");
    QNetworkReply* reply = manager.post(request, QByteArray("{}"));
    QByteArray firstRead;
    bool finishedAtFirstRead = true;
    QObject::connect(reply, &QIODevice::readyRead, [&] {
        // Only the first piece is drained here, so the second stays in the reply's buffer for the
        // readAll after the end.
        if (firstRead.isEmpty()) {
            firstRead = reply->readAll();
            finishedAtFirstRead = reply->isFinished();
        }
    });
    // Attaching the spy after post misses nothing, because the reply finishes from the event loop,
    // which first runs inside wait.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(firstRead, QByteArray("data: one\n\n"));
    EXPECT_FALSE(finishedAtFirstRead);
    EXPECT_EQ(reply->readAll(), QByteArray("data: two\n\n"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    // Header names are looked up in lower case, although the client set "Authorization".
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer t");
    EXPECT_EQ(requests[0].body, QByteArray("{}"));
    reply->deleteLater();
}

TEST(FakeHttpServer, UnknownRoutesAnswer404) {
    FakeHttpServer server;
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(server.url("/nothing")));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    reply->deleteLater();
}
