// The region's thumbnail in the ask panel: a screenshot of text, about thirteen times the square's
// size, still shows its lines once scaled down (as a smooth, area-averaging reduction does), instead
// of the specks that sampling it leaves.
#include "intelligent/IntelligentAskPanelView.h"
#include "support/Eventually.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {
// Black lines of text on white, as a region over a document shows them.
QImage pageOfText(QSize size) {
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font;
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int y = 18; y < size.height(); y += 22)
        painter.drawText(10, y,
                         QStringLiteral("Reading the lines of a page: 0123456789 and the quick brown fox "
                                        "jumps over the lazy dog, twice."));
    return page;
}

// The mean per-pixel difference between the reference and the thumbnail where it lies on the square,
// looked for at the centred position (allowing a pixel either way for rounding), away from the
// rounded corners.
double bestMeanDifference(const QImage& shown, const QImage& reference) {
    double best = 1e9;
    const int left = (shown.width() - reference.width()) / 2;
    const int top = (shown.height() - reference.height()) / 2;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            double sum = 0;
            int count = 0;
            for (int y = 0; y < reference.height(); ++y)
                for (int x = 12; x < reference.width() - 12; ++x) {
                    const QPoint at(left + dx + x, top + dy + y);
                    if (!shown.rect().contains(at))
                        continue;
                    sum += std::abs(qGray(shown.pixel(at)) - qGray(reference.pixel(x, y)));
                    ++count;
                }
            if (count > 0)
                best = std::min(best, sum / count);
        }
    return best;
}
} // namespace

TEST(IntelligentAskPanelThumbnail, LinesOfTextSurviveTheReduction) {
    struct Case {
        const char* name;
        QSize region;
    };
    // The second is scaled on the pool: the thumbnail shows once it is back.
    const Case cases[] = {{"a paragraph", QSize(720, 480)}, {"a full screen", QSize(1920, 1280)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage page = pageOfText(c.region);
        IntelligentAskPanelView panel(page);
        GF_TRY_VERIFY(panel.isThumbnailReady());
        const QImage shown = panel.thumbnailView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QSize fitted = QSizeF(page.size()).scaled(QSizeF(shown.size()), Qt::KeepAspectRatio).toSize();
        const QImage reference = page.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The reference holds the lines as grey bands on white; the thumbnail must too.
        EXPECT_LT(bestMeanDifference(shown, reference), 6.0);
    }
}
