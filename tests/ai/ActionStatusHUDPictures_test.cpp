#include "platform/Appearance.h"
#include "ui/ActionStatusHUD.h"
#include "ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Pictures land beside the test executable, in pictures/, for a person to look at.
QString picturePath(const QString& name) {
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/pictures"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

// A desktop behind the pill, as on a real screen: the pill's translucency must still read on it.
QImage backdrop(QSize size, bool dark) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, dark ? QColor(24, 28, 40) : QColor(185, 205, 232));
    gradient.setColorAt(1, dark ? QColor(58, 36, 56) : QColor(236, 220, 200));
    p.fillRect(image.rect(), gradient);
    return image;
}

double luminance(QRgb c) {
    return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
}

} // namespace

// The states a capture's output passes through, in both appearances. Each picture must show a pill of
// sensible size whose surface follows the appearance and that carries text and glyphs, not a blank shape.
TEST(ActionStatusHUDPictures, MainStatesInLightAndDark) {
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/home/user/Pictures/Glintframe_2026-12-14_12.00.00.png"));
    const QList<QPair<QString, HUDState>> states = {
        {"analyzing", HUDState::analyzing("Explain", "sparkles", "gpt-4.1-mini")},
        {"reconnecting",
         [] {
             HUDState waiting = HUDState::analyzing("Explain", "sparkles", "gpt-4.1-mini");
             waiting.message = "Reconnecting... 2/5";
             return waiting;
         }()},
        {"uploading", HUDState::uploading("Share")},
        {"saved", HUDState::saved("Screenshot saved", file)},
        {"shared",
         HUDState::shared("", "Public link copied - anyone with it can view", QUrl("https://glintframe.app/s/abc"))},
        {"error", HUDState::error("Share", "Sign in to share screenshots", false)},
    };
    const int margin = 16;
    for (const bool dark : {false, true}) {
        ScopedAppearance appearance(dark);
        ActionStatusHUD hud;
        QWidget* panel = hud.panel();
        panel->setAttribute(Qt::WA_DontShowOnScreen);
        for (const auto& [name, state] : states) {
            hud.show(state);
            QCoreApplication::processEvents();
            const QSize size = panel->size();
            const std::string what = QString(name + (dark ? "-dark" : "-light")).toStdString();
            EXPECT_GE(size.width(), 180) << what;
            EXPECT_LE(size.width(), 600) << what;
            EXPECT_EQ(size.height(), 36) << what;
            // The pill fits its own state, whatever it showed before.
            ActionStatusHUD fresh;
            fresh.panel()->setAttribute(Qt::WA_DontShowOnScreen);
            fresh.show(state);
            EXPECT_EQ(size, fresh.panel()->size()) << what;
            fresh.dismiss();

            const QImage plain = backdrop((size + QSize(2 * margin, 2 * margin)) * 2, dark);
            QImage image = plain;
            image.setDevicePixelRatio(2);
            panel->render(&image, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
            ASSERT_TRUE(image.save(picturePath(QStringLiteral("hud-%1-%2.png").arg(name, dark ? "dark" : "light"))));

            // The surface follows the appearance: sampled left of the content, halfway down.
            const QRgb surface = image.pixel(2 * (margin + 4), 2 * (margin + size.height() / 2));
            if (dark)
                EXPECT_LT(luminance(surface), 70) << what;
            else
                EXPECT_GT(luminance(surface), 220) << what;
            // Text and glyphs: many pixels inside the pill that are far from its surface colour.
            int ink = 0;
            QSet<QRgb> colours;
            for (int y = 2 * margin; y < 2 * (margin + size.height()); ++y)
                for (int x = 2 * margin; x < 2 * (margin + size.width()); ++x) {
                    const QRgb c = image.pixel(x, y);
                    colours.insert(c);
                    if (std::abs(luminance(c) - luminance(surface)) > 80)
                        ++ink;
                }
            EXPECT_GT(ink, 400) << what;
            EXPECT_GT(colours.size(), 40) << what;
        }
        hud.dismiss();
    }
}
