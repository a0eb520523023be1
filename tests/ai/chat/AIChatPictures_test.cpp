#include "AIChatTestFixture.h"

#include "ai/chat/AIChatImagePreviewWindowController.h"
#include "ai/chat/AIChatMessageImageViews.h"
#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatTranscriptView.h"
#include "ai/chat/AIChatWindowController.h"
#include "ui/UiTestSupport.h"

#include <QDir>
#include <QSet>

namespace {
QString picturePath(const QString& name) {
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/pictures"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

double luminance(QRgb c) {
    return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
}
} // namespace

// The chat window with a stored chat, a streamed Markdown answer and a screenshot waiting in the
// composer, in both appearances: the surfaces follow the appearance and the answer's text reads on them.
TEST_F(AIChatFixture, PicturesInLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ScopedAppearance appearance(dark);
        AIChatWindowController window(context(), store());
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(1040, 720);
        window.show();
        ASSERT_TRUE(window.conversation()->send(QStringLiteral("What does this chart show?")));
        settle();
        provider->writer().yield(AIStreamEvent::makeText(QStringLiteral(
            "## Summary\n\nThe chart shows **monthly sales** rising steadily.\n\n- January: 120\n- February: 180\n\n"
            "```python\ntotal = sum(sales)\n```\n\nSee [the report](https://example.com/report).")));
        provider->writer().finish();
        settle();
        window.conversation()->addAttachments({png(Qt::darkCyan, QSize(320, 200))});
        settle();
        window.transcript()->flushPendingLayout();
        settle();
        const QImage shot = window.grab().toImage();
        ASSERT_TRUE(shot.save(picturePath(dark ? QStringLiteral("chat-dark.png") : QStringLiteral("chat-light.png"))));

        // The conversation's background follows the appearance.
        const QPoint inTranscript = window.transcript()->mapTo(&window, QPoint(8, 8));
        const double background = luminance(shot.pixel(inTranscript));
        EXPECT_EQ(background < 128, dark);
        // The transcript carries text: many distinct colours, and some far from the background.
        const QRect area(window.transcript()->mapTo(&window, QPoint(0, 0)), window.transcript()->size());
        QSet<QRgb> colours;
        int contrasting = 0;
        for (int y = area.top(); y < area.bottom(); y += 3)
            for (int x = area.left(); x < area.right(); x += 3) {
                const QRgb c = shot.pixel(x, y);
                colours.insert(c);
                contrasting += std::abs(luminance(c) - background) > 100;
            }
        EXPECT_GT(colours.size(), 20);
        EXPECT_GT(contrasting, 100);
        window.close();
    }
}

// A message's picture is shown whole, fitted into its view, whatever its shape: a wide picture with a
// red left end and a blue right end shows both ends (a cut would show only its green middle).
TEST(AIChatMessagePictures, APictureIsFittedNotCut) {
    QImage wide(1000, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < 100; ++x) {
            wide.setPixelColor(x, y, Qt::red);
            wide.setPixelColor(wide.width() - 1 - x, y, Qt::blue);
        }
    const QImage tall = wide.transformed(QTransform().rotate(90));
    struct Row {
        const char* name;
        std::function<QWidget*()> make;
        const QImage* picture;
    };
    const QList<Row> rows{
        {"one image, wide", [&] { return new AIChatImageAttachmentView(wide, {}); }, &wide},
        {"one image, tall", [&] { return new AIChatImageAttachmentView(tall, {}); }, &tall},
        {"a card, wide", [&] { return new AIChatThumbnailCardView(wide, {}); }, &wide},
        {"a card, tall", [&] { return new AIChatThumbnailCardView(tall, {}); }, &tall},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> view(row.make());
        const QImage shown = view->grab().toImage();
        int red = 0, blue = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
            }
        EXPECT_GT(red, 20) << "the picture's first end is cut off";
        EXPECT_GT(blue, 20) << "the picture's last end is cut off";
    }
}
