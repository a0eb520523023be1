/*
 * Registers canned answers on a FakeHttpServer so that a client can run a whole screenshot upload
 * against it. The start answer sends the client to an address on the same server, the PUT there
 * succeeds, and completion returns the screenshot with storage figures.
 */
#pragma once

#include "FakeHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

// The cloud service's three-step upload on a fake server: start, the upload itself, completion. The
// completed screenshot carries the share link that `shareURL` gives at that moment (none when empty).
inline void serveScreenshotUploads(FakeHttpServer& server, std::function<QString()> shareURL) {
    auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    // The handler runs after this function has returned, so json is captured by copy. The server
    // is captured by reference and must still exist when a request arrives; its address is asked
    // for only then.
    server.on("POST", "/v1/screenshots/uploads", [&server, json](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response{200,
                                        {},
                                        json({{"upload_id", "u1"},
                                              {"upload_url", server.url("/put/u1").toString()},
                                              {"expires_at", "later"},
                                              {"headers", QJsonObject()}})};
    });
    server.on("PUT", "/put/u1", FakeHttpServer::Response{200, {}, {}, {}, "text/plain"});
    server.on("POST", "/v1/screenshots/uploads/u1/complete", [shareURL, json](const FakeHttpServer::Request&) {
        // These values are fixed and don't follow what was uploaded. The space in the id has to be
        // escaped wherever the id goes into a URL.
        QJsonObject shot{{"id", "shot 9"},
                         {"name", "n"},
                         {"content_type", "image/png"},
                         {"size_bytes", 10},
                         {"width", 64},
                         {"height", 40},
                         {"created_at", "now"},
                         {"image_url", "https://cdn.example.test/9.png"}};
        // Asked again on each completion, so a test can change the link between uploads.
        const QString link = shareURL();
        if (!link.isEmpty())
            shot.insert("share_url", link);
        const QJsonObject storage{{"used_bytes", 1}, {"limit_bytes", 2}, {"remaining_bytes", 1}};
        return FakeHttpServer::Response{200, {}, json({{"screenshot", shot}, {"storage", storage}})};
    });
}
