#include "ScenarioFixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioChat : public ScenarioWithOpenRouter {
protected:
    static QImage solid(QColor colour) {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    // Where a colour covers the screen inside an area (the bounding box of its pixels), as a user spots
    // a picture by its look.
    static QRect areaOf(const QImage& screen, QPoint origin, QColor colour) {
        QRect found;
        for (int y = 0; y < screen.height(); y += 2)
            for (int x = 0; x < screen.width(); x += 2) {
                const QColor c = screen.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                    std::abs(c.blue() - colour.blue()) < 24)
                    found |= QRect(origin + QPoint(x, y), QSize(2, 2));
            }
        return found;
    }
    static int pixelsOf(const QImage& image, QColor colour) {
        int count = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                         std::abs(c.blue() - colour.blue()) < 24;
            }
        return count;
    }
    // The image the question sent to the provider.
    static QImage sentImage(const QByteArray& body) {
        const QJsonArray messages = QJsonDocument::fromJson(body).object().value(QStringLiteral("messages")).toArray();
        for (const QJsonValue& message : messages)
            for (const QJsonValue& part : message.toObject().value(QStringLiteral("content")).toArray()) {
                const QString url = part.toObject()
                                        .value(QStringLiteral("image_url"))
                                        .toObject()
                                        .value(QStringLiteral("url"))
                                        .toString();
                const qsizetype comma = url.indexOf(QLatin1Char(','));
                if (url.startsWith(QStringLiteral("data:image/")) && comma > 0)
                    return QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()));
            }
        return {};
    }
};
} // namespace

// Three pictures pasted into a chat, the third removed from the tray: the provider is sent the first
// two (on one sheet) and the history keeps those two with the question.
TEST_F(ScenarioChat, APictureRemovedFromTheTrayIsNeitherSentNorKept) {
    answerWith({QStringLiteral("Both are "), QStringLiteral("plain colours.")});
    program.setDefaults(
        {{QStringLiteral("active_ai_provider"), QStringLiteral("openrouter")},
         {QStringLiteral("home_shows_on_launch"), true},
         {QStringLiteral("chat_selected_model_openrouter"), QStringLiteral("google/gemini-2.0-flash-001")}});
    program.start();
    const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
    ASSERT_TRUE(home) << "Home did not open at launch";
    const std::optional<QPoint> askChat = Screen::waitForTextAt(home->frame, QStringLiteral("Ask AI Chat"), 10000);
    ASSERT_TRUE(askChat) << "Home offers no chat";
    User::click(*askChat);
    const std::optional<Screen::Window> chat = Screen::waitForWindow(QStringLiteral("^New Chat$"), 10000);
    ASSERT_TRUE(chat) << "no chat window";
    // The window opens with the keyboard in its composer.
    ASSERT_TRUE(waitFor([&] { return Screen::activeWindow() && Screen::activeWindow()->id == chat->id; }, 5000));
    QTest::qWait(300);

    const QList<QColor> colours{QColor(220, 30, 30), QColor(30, 180, 60), QColor(40, 60, 220)};
    for (const QColor& colour : colours) {
        QGuiApplication::clipboard()->setImage(solid(colour));
        QTest::qWait(200);
        User::keys(QStringLiteral("ctrl+v"));
        ASSERT_TRUE(
            waitFor([&] { return !areaOf(Screen::grab(chat->frame), chat->frame.topLeft(), colour).isEmpty(); }, 10000))
            << "the pasted picture did not reach the tray";
    }
    // The remove button sits in the top right corner of the third thumbnail.
    const QRect third = areaOf(Screen::grab(chat->frame), chat->frame.topLeft(), colours[2]);
    User::click(QPoint(third.right() - 10, third.top() + 10));
    ASSERT_TRUE(
        waitFor([&] { return areaOf(Screen::grab(chat->frame), chat->frame.topLeft(), colours[2]).isEmpty(); }, 5000))
        << "the third picture is still in the tray";

    // Back into the text field, under the tray.
    User::click(QPoint(third.left() + 160, chat->frame.bottom() - 85));
    User::type(QStringLiteral("Compare these"));
    User::keys(QStringLiteral("Return"));

    ASSERT_TRUE(server.waitForRequests(1, 15000)) << "the question was not sent";
    QByteArray body;
    for (const FakeHttpServer::Request& request : server.requests())
        if (request.path.endsWith(QStringLiteral("/chat/completions")))
            body = request.body;
    const QImage sent = sentImage(body);
    ASSERT_FALSE(sent.isNull()) << "the question carried no picture";
    EXPECT_GT(pixelsOf(sent, colours[0]), 0);
    EXPECT_GT(pixelsOf(sent, colours[1]), 0);
    EXPECT_EQ(pixelsOf(sent, colours[2]), 0) << "the removed picture was sent";

    const HistoryReader history(program.historyDatabase());
    QList<QVariantMap> stored;
    ASSERT_TRUE(waitFor(
        [&] {
            stored = history.rows(QStringLiteral("SELECT attachmentsData FROM chatMessage WHERE text = 'Compare these' "
                                                 "AND attachmentsData IS NOT NULL"));
            return stored.size() == 1;
        },
        10000))
        << "the question was not kept with its pictures";
    const QJsonArray kept =
        QJsonDocument::fromJson(stored.first().value(QStringLiteral("attachmentsData")).toByteArray()).array();
    ASSERT_EQ(kept.size(), 2) << "the history holds the pictures the message showed";
    for (int i = 0; i < 2; ++i) {
        const QImage picture = QImage::fromData(QByteArray::fromBase64(kept[i].toString().toLatin1()));
        EXPECT_GT(pixelsOf(picture, colours[i]), 0) << "picture " << i;
    }
}
