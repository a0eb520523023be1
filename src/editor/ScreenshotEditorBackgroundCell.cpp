// The drawing of the background panel's cells.
#include "editor/BackgroundArtwork.h"
#include "editor/ScreenshotEditorBackgroundPanelView.h"
#include "platform/Appearance.h"
#include "platform/BackgroundThread.h"
#include "platform/IconSet.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Thumbnails of the artwork, drawn once per name at the cell's pixel size. Each is drawn from the
// full-size artwork, which takes a good part of a second: they are made on the pool, one per name and
// size, and the cells that wait for one repaint when it is there (wallpaper cells show their tint
// meanwhile). A panel opened the first time in a run thus shows at once.
struct ThumbnailCache {
    // Keyed as name@width, for example "x@84"; an image stays here for the rest of the run, since
    // nothing below removes one.
    QHash<QString, QImage> images;
    // The cells to repaint per key. QPointer lets a cell be destroyed while its image is still
    // being drawn; its entry then simply reads as null.
    QHash<QString, QList<QPointer<QWidget>>> waiting;
};

ThumbnailCache& thumbnails() {
    static ThumbnailCache cache; // main thread only
    return cache;
}

// Returns the stored image, or a null one while the drawing is under way. The cell passed in gets
// an update() later and finds the image on that next paint. The key holds only the width, which is
// enough because artwork cells all have the same fixed size, so the height follows from it.
QImage thumbnail(const QString& name, const QSize& size, QWidget* cell) {
    ThumbnailCache& cache = thumbnails();
    const QString key = name + QLatin1Char('@') + QString::number(size.width());
    if (const auto it = cache.images.constFind(key); it != cache.images.constEnd())
        return *it;
    // The [] makes an empty list for a new key, so a non-empty list means a drawing is already
    // running. A cell painted again while it waits is appended again, which costs no more than an
    // extra update().
    QList<QPointer<QWidget>>& waiting = cache.waiting[key];
    const bool started = !waiting.isEmpty();
    waiting.append(QPointer<QWidget>(cell));
    if (!started) {
        // Only the render call runs on the pool. The continuation is given qApp as its context, so
        // it runs on the main thread and may touch the cache without a lock.
        QtConcurrent::run(&BackgroundThread::pool(), [name, size] {
            return BackgroundArtwork::render(name, size);
        }).then(qApp, [key](const QImage& image) {
            ThumbnailCache& done = thumbnails();
            done.images.insert(key, image);
            // take() removes the list along with reading it, so the key no longer counts as
            // started.
            for (const QPointer<QWidget>& widget : done.waiting.take(key))
                if (widget)
                    widget->update();
        });
    }
    return QImage();
}

// Scales the image to cover r and centres it. A 200×100 image in a 42×34 rectangle takes s =
// max(0.21, 0.34) = 0.34 and is drawn 68×34, 13 over on either side. The caller must have set a
// clip, or that overhang shows.
void drawAspectFill(QPainter& p, const QImage& image, const QRectF& r) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return;
    const double s = std::max(r.width() / image.width(), r.height() / image.height());
    const QSizeF size(image.width() * s, image.height() * s);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(
        QRectF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(), size.height()),
        image);
}

} // namespace

ScreenshotEditorBackgroundCell::ScreenshotEditorBackgroundCell(Kind k, QWidget* parent)
    : QAbstractButton(parent), kind(k), category(ScreenshotEditorWallpaperCategory::all) {
    setCursor(Qt::PointingHandCursor);
    switch (k) {
    case Kind::category:
        setFixedHeight(26);
        setMinimumWidth(40);
        break;
    case Kind::plainColor:
    case Kind::colorWheel:
        setFixedSize(20, 20);
        break;
    default:
        setFixedSize(46, 38);
        break;
    }
    if (k == Kind::random)
        setToolTip(QStringLiteral("Random Gradient"));
    else if (k == Kind::darkAbstract)
        setToolTip(QStringLiteral("Dark Abstract"));
    else if (k == Kind::add)
        setToolTip(QStringLiteral("Add Wallpaper"));
    setAccessibleName(toolTip());
}

// Repaints only on a real change, so the panel can call this on every cell after each edit at
// little cost.
void ScreenshotEditorBackgroundCell::setSelected(bool selected) {
    if (isSelected == selected)
        return;
    isSelected = selected;
    update();
}

// Category tabs, round swatches, the add cell and the random cell each draw themselves fully and
// return early. The remaining kinds share the clipped rounded picture and outline at the end.
void ScreenshotEditorBackgroundCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Appearance::color(SystemColor::controlAccent, this);
    const QColor label = Appearance::color(SystemColor::label, this);
    const QColor separator = Appearance::color(SystemColor::separator, this);
    const QColor tertiary = Appearance::color(SystemColor::tertiaryLabel, this);
    const QColor secondary = Appearance::color(SystemColor::secondaryLabel, this);

    if (kind == Kind::category) {
        QPainterPath path;
        // The half-pixel inset puts the 1-wide outline on pixel centres, so it stays sharp and
        // inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        if (isSelected)
            p.fillPath(path, Appearance::withAlpha(label, 0.1));
        p.setPen(QPen(Appearance::withAlpha(separator, isSelected ? 0.22 : 0.38), 1));
        p.drawPath(path);
        p.setFont(Appearance::systemFont(10.5, isSelected ? QFont::DemiBold : QFont::Medium));
        p.setPen(isSelected ? label : secondary);
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    if (kind == Kind::plainColor || kind == Kind::colorWheel) {
        // The selected ring is 2.5 wide and reaches 1.25 beyond this circle, so the 1.5 inset
        // keeps it from being cut at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPainterPath circle;
        circle.addEllipse(r);
        p.save();
        p.setClipPath(circle);
        if (kind == Kind::colorWheel) {
            const SystemColor wedges[] = {SystemColor::red,    SystemColor::orange, SystemColor::brown,
                                          SystemColor::green,  SystemColor::teal,   SystemColor::blue,
                                          SystemColor::indigo, SystemColor::purple, SystemColor::pink};
            for (int i = 0; i < 9; ++i) {
                p.setBrush(i == 2 ? QColor(0xFF, 0xCC, 0x00) : Appearance::color(wedges[i], false));
                p.setPen(Qt::NoPen);
                // drawPie counts in sixteenths of a degree: nine wedges of 40° are 640 units each.
                // The extra unit makes neighbours overlap, so no hairline shows between them.
                p.drawPie(r, int(i * 360.0 / 9 * 16), int(360.0 / 9 * 16) + 1);
            }
        } else if (rgb) {
            // fromRgb ignores the top byte and gives an opaque colour, which suits the packed
            // 0x00RRGGBB value.
            p.fillRect(r, QColor::fromRgb(*rgb));
        } else {
            // A swatch without a colour stands for no background and shows a two-by-two
            // checkerboard.
            p.fillRect(r, Qt::white);
            const QColor grey = QColor::fromRgbF(0.75f, 0.75f, 0.75f);
            p.fillRect(QRectF(r.left(), r.center().y(), r.width() / 2, r.height() / 2), grey);
            p.fillRect(QRectF(r.center().x(), r.top(), r.width() / 2, r.height() / 2), grey);
        }
        // Drops the clip before the ring is drawn; with it, the outer half of the line would be
        // lost.
        p.restore();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(isSelected ? accent : Appearance::withAlpha(separator, 0.4), isSelected ? 2.5 : 1));
        p.drawEllipse(r);
        return;
    }

    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    if (kind == Kind::add) {
        QPen dashed(tertiary, 1.5);
        // Dash lengths are in units of the pen width, so dividing by 1.5 gives dashes of 4 and
        // gaps of 3.
        dashed.setDashPattern({4 / 1.5, 3 / 1.5});
        p.setPen(dashed);
        p.drawPath(path);
        p.setPen(QPen(secondary, 1.5));
        p.drawLine(QPointF(r.center().x() - 5, r.center().y()), QPointF(r.center().x() + 5, r.center().y()));
        p.drawLine(QPointF(r.center().x(), r.center().y() - 5), QPointF(r.center().x(), r.center().y() + 5));
        return;
    }
    if (kind == Kind::random) {
        const QImage icon = IconSet::image(QStringLiteral("shuffle"), 15, secondary, SymbolWeight::regular, 2.0);
        p.drawImage(QRectF(r.center().x() - 7.5, r.center().y() - 7.5, 15, 15), icon);
        QPen pen(isSelected ? accent : tertiary, isSelected ? 2.5 : 1.5);
        if (!isSelected)
            pen.setDashPattern({4 / 1.5, 3 / 1.5});
        p.setPen(pen);
        p.drawPath(path);
        return;
    }
    p.save();
    p.setClipPath(path);
    // The thumbnail is asked for in device pixels: the 42×34 area at a ratio of 2 becomes 84×68.
    const QSize pixels = (r.size() * devicePixelRatioF()).toSize();
    if (kind == Kind::gradient || kind == Kind::wallpaper) {
        if (kind == Kind::wallpaper)
            p.fillPath(path, Appearance::withAlpha(tertiary, 0.15));
        if (const std::optional<QString> name = background.artworkName())
            drawAspectFill(p, thumbnail(*name, pixels, this), r);
    } else if (kind == Kind::darkAbstract) {
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        gradient.setColorAt(0, QColor(7, 11, 20));
        gradient.setColorAt(0.35, QColor(15, 23, 42));
        gradient.setColorAt(0.7, QColor(30, 27, 75));
        gradient.setColorAt(1, QColor(3, 7, 18));
        p.fillPath(path, gradient);
        QRadialGradient glow(r.center() + QPointF(4, -4), 0.7 * r.width());
        glow.setColorAt(0, QColor(56, 189, 248, 71));
        glow.setColorAt(1, Qt::transparent);
        p.fillPath(path, glow);
    } else if (kind == Kind::custom) {
        drawAspectFill(p, wallpaperImage, r);
    }
    p.restore();
    p.setPen(QPen(isSelected ? accent : Appearance::withAlpha(separator, 0.35), isSelected ? 2.5 : 1));
    p.drawPath(path);
}
