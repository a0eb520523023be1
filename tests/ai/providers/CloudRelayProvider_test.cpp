/*
 * Runs the relay provider against a local fake HTTP server, so that both sides of an exchange can
 * be checked: the events the reader gets and the JSON the server received. A test first reads an
 * answer to its end and then looks at the last recorded request. Image preparation is also called
 * directly, with pictures of several formats and sizes, and the last test stops reading early and
 * waits for the server to notice.
 */
#include "AnswerStreamReader.h"
#include "FakeHttpServer.h"
#include "SlowEventStream.h"
#include "ai/providers/AIProviderImage.h"
#include "ai/providers/ImageMIMEType.h"
#include "ai/providers/ProxyProvider.h"
#include "platform/ImageCodec.h"
#include "platform/ImageEncoder.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A screenshot-like picture: flat areas, some text, a transparent corner.
QImage screenshot(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(240, 242, 245));
    QPainter p(&image);
    p.fillRect(0, 0, width, 40, QColor(30, 30, 30));
    p.setPen(Qt::black);
    for (int y = 60; y < height - 20; y += 24)
        p.drawText(20, y, QStringLiteral("The quick brown fox jumps over the lazy dog %1").arg(y));
    // With the default mode, painting a transparent colour changes nothing. Source mode replaces
    // the pixels, alpha included, and so really clears the corner.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(width - 50, height - 50, 50, 50, Qt::transparent);
    p.end();
    return image;
}

// A format that cannot be encoded here gives empty bytes, which the size tests below report as a
// missing fixture.
QByteArray encoded(const QImage& image, ImageEncoder::Format format) {
    return ImageEncoder::encode(image, ImageEncoder::Settings{format, 0.9, false, {}}).value_or(QByteArray());
}

struct RelayFake {
    FakeHttpServer server;
    RelayFake() {
        FakeHttpServer::Response answer;
        answer.contentType = QStringLiteral("text/event-stream");
        // The body goes out in chunks, so the provider has to put events together itself. The
        // space after “It is” belongs to the text and must survive, or the words would run
        // together. The final event carries the usage, not text.
        answer.chunks = FakeHttpServer::chunked(
            "data: It is \n\ndata: a chart.\n\nevent: done\ndata: {\"input_tokens\":5,\"output_tokens\":7,"
            "\"cost\":0.25,\"credits\":2}\n\n",
            11);
        server.on("POST", "/v1/ai/responses", answer);
    }
    // The provider takes its address from the running server, so the fake has to outlive it.
    ProxyProvider provider() const {
        return ProxyProvider(
            APIClient(server.baseUrl(), QStringLiteral("device-42"), std::nullopt, QStringLiteral("tok")));
    }
    // Needs at least one recorded request, so call it after an answer has been read.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().constLast().body).object(); }
    // A message without an image has no such field, and reading it gives empty bytes. Tests use
    // this to see that nothing was attached.
    QByteArray sentImage(int message = 0) const {
        return QByteArray::fromBase64(
            lastBody().value("messages").toArray().at(message).toObject().value("image_base64").toString().toLatin1());
    }
};

} // namespace

TEST(CloudRelayProvider, StreamsTheRelayedAnswerEventByEvent) {
    RelayFake fake;
    ProxyProvider provider = fake.provider();
    const AnswerStreamOutcome outcome = readAll(provider.streamResponseWithoutEffort(
        std::nullopt, QStringLiteral("What is this?"), QStringLiteral("cloud-model")));
    EXPECT_TRUE(outcome.finished) << outcome.error.toStdString();
    // How the text was divided up in transit does not matter here, so neighbouring pieces are
    // joined before comparing.
    EXPECT_EQ(outcome.joinedEvents(), (QList<AIStreamEvent>{AIStreamEvent::makeText("It is a chart."),
                                                            AIStreamEvent::makeUsage(AIUsage{5, 7, 0.25, 2})}));
    const QJsonObject body = fake.lastBody();
    EXPECT_EQ(body.value("kind").toString(), QStringLiteral("action"));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("cloud-model"));
    // Without an effort or an image the fields are left out altogether, not sent as null or empty.
    EXPECT_FALSE(body.contains("reasoning_effort"));
    EXPECT_FALSE(body.value("messages").toArray().at(0).toObject().contains("image_base64"));
}

TEST(CloudRelayProvider, RequestForImageAndEffortAndChat) {
    RelayFake fake;
    ProxyProvider provider = fake.provider();
    const QByteArray small = encoded(screenshot(400, 300), ImageEncoder::Format::png);
    readAll(provider.streamResponse(small, QStringLiteral("p"), QStringLiteral("m"), AIReasoningEffort::high));
    EXPECT_EQ(fake.lastBody().value("reasoning_effort").toString(), QStringLiteral("high"));
    // The picture may have been encoded anew on the way, so the size is compared, not the bytes.
    const QImage sent = ImageCodec::decodeBytes(fake.sentImage());
    EXPECT_EQ(sent.size(), QSize(400, 300)) << "small pictures keep their size";

    using R = AIProviderMessageRole;
    readAll(provider.streamChat({{R::user, "first", small}, {R::assistant, "answer", {}}, {R::user, "third", small}},
                                QStringLiteral("m"), AIReasoningEffort::none));
    const QJsonObject chat = fake.lastBody();
    EXPECT_EQ(chat.value("kind").toString(), QStringLiteral("chat"));
    // An effort of none is a choice and is sent as such, unlike a missing effort, which leaves the
    // field out.
    EXPECT_EQ(chat.value("reasoning_effort").toString(), QStringLiteral("none"));
    // In a chat each picture stays with its own message, so both user turns carry one and the
    // assistant's turn does not.
    EXPECT_FALSE(fake.sentImage(0).isEmpty());
    EXPECT_TRUE(fake.sentImage(1).isEmpty());
    EXPECT_FALSE(fake.sentImage(2).isEmpty());
}

TEST(CloudRelayProvider, ImagePreparationBounds) {
    struct Case {
        const char* what;
        QByteArray input;
        QSize size;       // of what is sent (invalid: the bytes are sent unchanged)
        const char* mime; // of what is sent
    };
    const QImage big = screenshot(3000, 2000);
    const QImage tall = screenshot(600, 4000);
    // The long side is limited to 1568 and the other follows in proportion: 2000 × 1568 / 3000 =
    // 1045.3 becomes 1045, and 600 × 1568 / 4000 = 235.2 becomes 235. Smaller pictures keep their
    // size even when their format has to change. Unrecognised bytes are reported as PNG, though
    // nothing converts them.
    const QList<Case> cases{
        {"large PNG shrinks to 1568 on its long side", encoded(big, ImageEncoder::Format::png), QSize(1568, 1045),
         "image/jpeg"},
        {"tall PNG", encoded(tall, ImageEncoder::Format::png), QSize(235, 1568), "image/jpeg"},
        {"TIFF is always re-encoded", encoded(screenshot(300, 200), ImageEncoder::Format::tiff), QSize(300, 200),
         "image/jpeg"},
        {"HEIC is always re-encoded", encoded(screenshot(320, 240), ImageEncoder::Format::heic), QSize(320, 240),
         "image/jpeg"},
        {"not an image goes unchanged", QByteArray("not an image at all"), QSize(), "image/png"},
    };
    for (const Case& c : cases) {
        // A missing encoder fails this case visibly instead of skipping it, and the remaining
        // cases still run.
        if (c.input.isEmpty()) {
            ADD_FAILURE() << c.what << ": no fixture (encoder missing)";
            continue;
        }
        const QByteArray out = AIProviderImage::preparedForRelay(c.input);
        EXPECT_EQ(imageMIMEType(out), QString::fromLatin1(c.mime)) << c.what;
        if (!c.size.isValid()) {
            EXPECT_EQ(out, c.input) << c.what;
            continue;
        }
        const QImage decoded = ImageCodec::decodeBytes(out);
        EXPECT_EQ(decoded.size(), c.size) << c.what;
        // Transparent parts arrive white.
        const QColor corner = decoded.pixelColor(decoded.width() - 2, decoded.height() - 2);
        EXPECT_GT(corner.lightness(), 240) << c.what;
    }
    // A JPEG that re-encoding would not make smaller is sent as it is.
    const QByteArray tinyJpeg =
        ImageEncoder::encode(screenshot(64, 64), ImageEncoder::Settings{ImageEncoder::Format::jpeg, 0.1, false, {}})
            .value();
    EXPECT_EQ(AIProviderImage::preparedForRelay(tinyJpeg), tinyJpeg);
}

TEST(CloudRelayProvider, AReaderThatStopsCancelsTheRelay) {
    FakeHttpServer server;
    // The answer is long and slow enough to be still running when the reader leaves after its
    // first event.
    server.on("POST", "/v1/ai/responses", slowEventStream("w", 300, 32));
    ProxyProvider provider(APIClient(server.baseUrl(), QStringLiteral("d"), std::nullopt, QStringLiteral("t")));
    const AnswerStreamOutcome outcome =
        readAll(provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt), 1);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.error.isEmpty());
    // The outcome describes just the reader's side. This confirms that the connection itself was
    // dropped, so the server does not go on sending to nobody.
    EXPECT_TRUE(server.waitForInterruptedStreams(1));
}
