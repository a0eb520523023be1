#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <chrono>

// An event-stream answer of `lines` data events ("data: <prefix><n>"), sent in pieces of `pieceSize`
// bytes 5 ms apart: a reader that stops after the first event leaves most of it unsent.
inline FakeHttpServer::Response slowEventStream(const QByteArray& prefix, int lines, int pieceSize) {
    QByteArray body;
    for (int i = 0; i < lines; ++i)
        body += "data: " + prefix + QByteArray::number(i) + "\n\n";
    FakeHttpServer::Response answer;
    answer.contentType = QStringLiteral("text/event-stream");
    answer.chunks = FakeHttpServer::chunked(body, pieceSize, std::chrono::milliseconds(5));
    return answer;
}
