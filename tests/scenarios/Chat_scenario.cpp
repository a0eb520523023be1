#include "ScenarioFixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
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
    // A photo-sized picture of tinted noise (every channel of every pixel random within the tint), so
    // that its PNG is as large as its pixels: about 17 MB at 3200 × 2200. Seeded: the same every run.
    static QByteArray noisePNG(QColor tint, quint32 seed) {
        QImage image(3200, 2200, QImage::Format_RGB32);
        QRandomGenerator random(seed);
        const auto channel = [&](int mean) {
            return mean > 128 ? 160 + int(random.bounded(96u)) : int(random.bounded(96u));
        };
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(channel(tint.red()), channel(tint.green()), channel(tint.blue()));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Where the remove button (a white circle) lies on a thumbnail: the middle of its white pixels.
    static std::optional<QPoint> removeButtonOn(const QImage& screen, QPoint origin, const QRect& thumbnail) {
        QRect white;
        const QRect area = thumbnail.translated(-origin) & screen.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                if (c.red() > 235 && c.green() > 235 && c.blue() > 235 && x > area.center().x() &&
                    y < area.center().y())
                    white |= QRect(origin + QPoint(x, y), QSize(1, 1));
            }
        if (white.width() < 6 || white.height() < 6)
            return std::nullopt;
        return white.center();
    }

    // Opens a new chat from Home, pastes the pictures one by one through the clipboard (as a user copies
    // a picture in another program: its PNG bytes), removes the last with its remove button and sends a
    // question: the provider is sent the others and not the removed one. Answers the chat window.
    // `asImage`: copied as a picture held in memory, which Qt offers in every format it can write.
    std::optional<Screen::Window> pasteRemoveTheLastAndAsk(const QList<QByteArray>& pictures,
                                                           const QList<QColor>& colours, bool asImage = false) {
        const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
        EXPECT_TRUE(home) << "Home did not open at launch";
        if (!home)
            return std::nullopt;
        const std::optional<QPoint> askChat = Screen::waitForTextAt(home->frame, QStringLiteral("Ask AI Chat"), 10000);
        EXPECT_TRUE(askChat) << "Home offers no chat";
        if (!askChat)
            return std::nullopt;
        User::click(*askChat);
        const std::optional<Screen::Window> chat = Screen::waitForWindow(QStringLiteral("^New Chat$"), 10000);
        EXPECT_TRUE(chat) << "no chat window";
        if (!chat)
            return std::nullopt;
        // The window opens with the keyboard in its composer.
        EXPECT_TRUE(waitFor([&] { return Screen::activeWindow() && Screen::activeWindow()->id == chat->id; }, 30000));

        for (int i = 0; i < pictures.size(); ++i) {
            if (asImage) {
                QGuiApplication::clipboard()->setImage(QImage::fromData(pictures[i]));
            } else {
                auto* copied = new QMimeData;
                copied->setData(QStringLiteral("image/png"), pictures[i]);
                QGuiApplication::clipboard()->setMimeData(copied);
            }
            User::keys(QStringLiteral("ctrl+v"));
            const bool shown = waitFor(
                [&] { return !areaOf(Screen::grab(chat->frame), chat->frame.topLeft(), colours[i]).isEmpty(); }, 60000);
            EXPECT_TRUE(shown) << "pasted picture " << i << " did not reach the tray";
            if (!shown)
                return std::nullopt;
        }
        // The remove button sits in the top right corner of the last thumbnail: found by its look, so
        // that the click does not land on the picture (which opens its preview).
        const QColor removed = colours.last();
        const QRect last = areaOf(Screen::grab(chat->frame), chat->frame.topLeft(), removed);
        const std::optional<QPoint> remove = removeButtonOn(Screen::grab(chat->frame), chat->frame.topLeft(), last);
        EXPECT_TRUE(remove) << "no remove button on the last picture";
        if (!remove)
            return std::nullopt;
        User::click(*remove);
        const bool gone =
            waitFor([&] { return areaOf(Screen::grab(chat->frame), chat->frame.topLeft(), removed).isEmpty(); }, 30000);
        EXPECT_TRUE(gone) << "the last picture is still in the tray";
        EXPECT_TRUE(Screen::windows(QStringLiteral("^Image Preview$")).isEmpty()) << "the click opened the preview";
        if (!gone)
            return std::nullopt;

        // Back into the text field, under the tray.
        User::click(QPoint(last.left() + 160, chat->frame.bottom() - 85));
        User::type(QStringLiteral("Compare these"));
        User::keys(QStringLiteral("Return"));

        EXPECT_TRUE(waitFor([&] { return !completions().isEmpty(); }, 60000)) << "the question was not sent";
        if (completions().isEmpty())
            return std::nullopt;
        const QImage sent = sentImage(completions().first());
        EXPECT_FALSE(sent.isNull()) << "the question carried no picture";
        for (int i = 0; i + 1 < colours.size(); ++i)
            EXPECT_GT(pixelsOf(sent, colours[i]), 0) << "picture " << i << " was not sent";
        EXPECT_EQ(pixelsOf(sent, removed), 0) << "the removed picture was sent";
        return chat;
    }
    // The bodies of the questions the provider was sent, in order.
    QList<QByteArray> completions() const {
        QList<QByteArray> bodies;
        for (const FakeHttpServer::Request& request : server.requests())
            if (request.path.endsWith(QStringLiteral("/chat/completions")))
                bodies.append(request.body);
        return bodies;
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
    const QList<QColor> colours{QColor(220, 30, 30), QColor(30, 180, 60), QColor(40, 60, 220)};
    QList<QByteArray> pictures;
    for (const QColor& colour : colours) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        solid(colour).save(&buffer, "PNG");
        pictures.append(bytes);
    }
    ASSERT_TRUE(pasteRemoveTheLastAndAsk(pictures, colours, true));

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

// Three photo-sized pictures (17 MB each) pasted into a chat as they are copied in another program, one
// removed with its remove button, the question sent, then a text follow-up and another model chosen:
// every window answers within the stall limit throughout, the provider gets the two pictures kept, and
// the history keeps the chat with the model chosen last.
TEST_F(ScenarioChat, AChatWithThreePhotoSizedPicturesNeverHoldsTheWindows) {
    answerWith({QStringLiteral("Both are "), QStringLiteral("noise.")});
    const QJsonObject vision{
        {QStringLiteral("input_modalities"), QJsonArray{QStringLiteral("text"), QStringLiteral("image")}}};
    const QJsonObject models{
        {QStringLiteral("data"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("google/gemini-2.0-flash-001")},
                                {QStringLiteral("name"), QStringLiteral("Gemini Flash")},
                                {QStringLiteral("architecture"), vision}},
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("vendor/second-sight")},
                                {QStringLiteral("name"), QStringLiteral("Second Sight")},
                                {QStringLiteral("architecture"), vision}}}}};
    FakeHttpServer::Response list;
    list.body = QJsonDocument(models).toJson(QJsonDocument::Compact);
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/models"), list);
    program.setDefaults(
        {{QStringLiteral("active_ai_provider"), QStringLiteral("openrouter")},
         {QStringLiteral("home_shows_on_launch"), true},
         {QStringLiteral("chat_selected_model_openrouter"), QStringLiteral("google/gemini-2.0-flash-001")}});
    const QList<QColor> colours{QColor(207, 47, 47), QColor(47, 207, 47), QColor(47, 47, 207)};
    QList<QByteArray> pictures;
    for (int i = 0; i < colours.size(); ++i) {
        pictures.append(noisePNG(colours[i], quint32(52 + i)));
        ASSERT_GT(pictures.last().size(), 16'500'000) << "the picture is not photo-sized";
    }
    program.start();
    const std::optional<Screen::Window> chat = pasteRemoveTheLastAndAsk(pictures, colours);
    ASSERT_TRUE(chat);

    const HistoryReader history(program.historyDatabase());
    ASSERT_TRUE(waitFor(
        [&] {
            return history.count(QStringLiteral("SELECT COUNT(*) FROM chatMessage WHERE text = 'Both are noise.'")) ==
                   1;
        },
        60000))
        << "the answer was not kept";
    User::type(QStringLiteral("And the second one?"));
    User::keys(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return completions().size() == 2; }, 60000)) << "the follow-up was not sent";
    EXPECT_TRUE(QString::fromUtf8(completions()[1]).contains(QStringLiteral("And the second one?")));
    ASSERT_TRUE(waitFor(
        [&] {
            return history.count(QStringLiteral("SELECT COUNT(*) FROM chatMessage WHERE text = 'Both are noise.'")) ==
                   2;
        },
        60000))
        << "the second answer was not kept";

    // Another model, chosen from the model button under the text field.
    const std::optional<QPoint> chip = Screen::waitForTextAt(chat->frame, QStringLiteral("Gemini 2.0 Flash"), 30000);
    ASSERT_TRUE(chip) << "the model in use is not shown";
    User::click(*chip);
    const std::optional<QPoint> second = Screen::waitForTextAt(QRect(), QStringLiteral("Second Sight"), 30000);
    ASSERT_TRUE(second) << "the other model is not offered";
    User::click(*second);
    EXPECT_TRUE(waitFor(
        [&] {
            return history.count(
                       QStringLiteral("SELECT COUNT(*) FROM chatSession WHERE model = 'vendor/second-sight'")) == 1;
        },
        60000))
        << "the model chosen was not kept with the chat";
    EXPECT_EQ(history.count(QStringLiteral("SELECT COUNT(*) FROM chatMessage")), 4);
}
