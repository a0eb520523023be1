/*
 * Paints the building blocks of seeded background pictures: gradients, soft light, waves,
 * landscapes, city and bridge shapes, and finishing passes over the pixels. The painter functions
 * draw straight onto what is already there, so the order of calls is the order of depth, from back
 * to front. Random choices come from the caller's generator, whose state moves on with each draw;
 * adding, removing or reordering a draw therefore changes everything painted later from the same
 * seed. waterReflection and grain take the QImage itself because they read finished pixels, so
 * they belong after the layers they should affect.
 */
#include "editor/BackgroundArtworkPainting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace ArtworkPainting {

namespace {
constexpr double kPi = std::numbers::pi;

// Replaces the colour's own alpha rather than multiplying it. The clamp keeps computed strengths
// within the 0 to 1 range that setAlphaF accepts.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}
} // namespace

// Takes 0xRRGGBB and ignores the bits above the lowest 24: 0x3366CC gives 51, 102, 204.
QColor hex(quint32 rgb, double alpha) {
    return withAlpha(QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)), alpha);
}

// Blends each channel, alpha included, in a straight line. t is not clamped, so callers keep it
// within 0 to 1.
QColor mix(const QColor& a, const QColor& b, double t) {
    const auto lerp = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

// generateDouble() returns a value from 0 up to but not including 1, so `from` can come up while
// the range stops short of `to`. Each call uses up one draw.
double uniform(QRandomGenerator& rng, double from, double to) {
    return from + (to - from) * rng.generateDouble();
}

// The gradient line runs through the centre and is just long enough for its ends to line up with
// the outermost corners. At 2560 x 1600, half is 1280 for 0 degrees, 800 for 90 and about 1471 for
// 45. Angles turn clockwise because y points down.
void linearFill(QPainter& p, const QSizeF& size, double angle, const QList<QColor>& stops) {
    const double a = angle * kPi / 180;
    const QPointF d(std::cos(a), std::sin(a));
    const double half = (std::abs(size.width() * d.x()) + std::abs(size.height() * d.y())) / 2;
    const QPointF c(size.width() / 2, size.height() / 2);
    QLinearGradient g(c - d * half, c + d * half);
    // A single stop goes to position 0, which avoids dividing by zero; three stops land at 0, 0.5
    // and 1.
    for (qsizetype i = 0; i < stops.size(); ++i)
        g.setColorAt(stops.size() == 1 ? 0 : double(i) / double(stops.size() - 1), stops[i]);
    p.fillRect(QRectF(QPointF(0, 0), size), g);
}

// The middle stops make the light fall off quickly and then trail out, so no disc edge shows:
// alpha 0.5 drops to 0.3 at 35% of the radius and 0.09 at 70%. The colour's own alpha is ignored.
// The painter is left with no pen and this gradient as its brush.
void glow(QPainter& p, const QPointF& center, double radius, const QColor& color, double alpha) {
    QRadialGradient g(center, radius);
    g.setColorAt(0, withAlpha(color, alpha));
    g.setColorAt(0.35, withAlpha(color, alpha * 0.6));
    g.setColorAt(0.7, withAlpha(color, alpha * 0.18));
    g.setColorAt(1, withAlpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(center, radius, radius);
}

// The colours are used in turn, so the list must not be empty. Centres may lie up to a tenth
// outside the picture, which lets light spill in from the edges.
void meshBlobs(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QList<QColor>& colors, int count,
               double alpha) {
    const double w = size.width(), h = size.height();
    for (int i = 0; i < count; ++i) {
        const QPointF c(uniform(rng, -0.1, 1.1) * w, uniform(rng, -0.1, 1.1) * h);
        glow(p, c, uniform(rng, 0.35, 0.75) * w, colors[i % colors.size()], alpha * uniform(rng, 0.7, 1.0));
    }
}

// Later bands are painted over earlier ones, so lower folds lie on top. The colour list must not
// be empty, because it is indexed modulo its size.
void ribbons(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QList<QColor>& colors, int count,
             double amplitude, double alpha) {
    const double w = size.width(), h = size.height();
    for (int i = 0; i < count; ++i) {
        // Each band gets its own slot down the picture and wanders through at most 60% of it, so
        // the bands stay in order. With four bands, the first starts between 0.05 and 0.185 of the
        // height and the second no higher than 0.275.
        const double y0 = h * (0.05 + 0.9 * (i + uniform(rng, 0.0, 0.6)) / count);
        const double A = h * amplitude * uniform(rng, 0.6, 1.2);
        // One full wave spans 0.9 to 1.7 picture widths, which keeps the folds long and calm.
        const double f = 2 * kPi / (w * uniform(rng, 0.9, 1.7));
        const double phi = uniform(rng, 0, 2 * kPi), phi2 = uniform(rng, 0, 2 * kPi), phi3 = uniform(rng, 0, 2 * kPi);
        const double T = h * uniform(rng, 0.08, 0.2);
        QPolygonF top, bottom;
        // Sampling runs a tenth of the width past both sides, so the ends of the bands and their
        // strokes stay out of view.
        for (double x = -0.1 * w; x <= 1.1 * w; x += w / 160) {
            const double y = y0 + A * std::sin(f * x + phi) + 0.35 * A * std::sin(2.3 * f * x + phi2);
            top << QPointF(x, y);
            // The factor swings between 0.1 and 1, so the band swells and narrows but its lower
            // curve never meets or crosses the upper one.
            bottom << QPointF(x, y + T * (0.55 + 0.45 * std::sin(0.8 * f * x + phi3)));
        }
        QPainterPath band;
        band.addPolygon(top);
        // The lower curve is walked from right to left so that the outline goes round the band
        // once instead of crossing itself.
        for (auto it = bottom.crbegin(); it != bottom.crend(); ++it)
            band.lineTo(*it);
        band.closeSubpath();

        // A soft shadow under the fold.
        for (int s = 1; s <= 4; ++s)
            p.fillPath(band.translated(0, s * h * 0.006), QColor(0, 0, 0, int(10 * alpha)));
        // Each band fades into the next band's starting colour, which ties neighbouring folds
        // together.
        const QColor a = colors[i % colors.size()], b = colors[(i + 1) % colors.size()];
        QLinearGradient g(0, y0 - A, w, y0 + A);
        g.setColorAt(0, withAlpha(a, alpha));
        g.setColorAt(0.5, withAlpha(mix(a, b, 0.5).lighter(112), alpha));
        g.setColorAt(1, withAlpha(b, alpha));
        p.fillPath(band, g);
        // Sheen along the upper edge.
        QPainterPath edge;
        // The upper curve alone, left open, is stroked twice: first wide and faint, then narrow
        // and brighter.
        edge.addPolygon(top);
        p.strokePath(edge, QPen(QColor(255, 255, 255, int(22 * alpha)), h * 0.02, Qt::SolidLine, Qt::RoundCap));
        p.strokePath(edge, QPen(QColor(255, 255, 255, int(60 * alpha)), h * 0.0025, Qt::SolidLine, Qt::RoundCap));
    }
}

// Layers are painted from far to near, so each one hides the foot of those behind it. Five layers
// between 0.4 and 0.8 have their bases at 0.4, 0.5, 0.6, 0.7 and 0.8 of the height.
void ridges(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QColor& far, const QColor& near, int layers,
            double top, double bottom, double sharpness, double tilt) {
    const double w = size.width(), h = size.height();
    for (int i = 0; i < layers; ++i) {
        // A lone layer counts as the nearest and takes the `bottom` height; the general formula
        // would divide zero by zero.
        const double t = layers == 1 ? 1 : double(i) / (layers - 1);
        const double base = h * (top + (bottom - top) * t);
        const double amplitude = h * (0.16 - 0.07 * t) * uniform(rng, 0.8, 1.2);
        struct Octave {
            double f, phase, weight;
        };
        QList<Octave> octaves;
        // Five sine waves are summed, each about twice as fine and 0.45 times as strong as the one
        // before. The weights add up to about 1.78, so n stays between 0 and that.
        double f = 2 * kPi / (w * uniform(rng, 0.5, 0.8));
        double weight = 1;
        for (int o = 0; o < 5; ++o) {
            octaves.append({f, uniform(rng, 0, 2 * kPi), weight});
            f *= uniform(rng, 1.9, 2.3);
            weight *= 0.45;
        }
        QPolygonF outline;
        // The outline starts and ends two pixels outside the picture, below the bottom edge, so
        // its closing side is never seen.
        outline << QPointF(-2, h + 2);
        for (double x = -2; x <= w + 2; x += w / 480) {
            double n = 0;
            for (const Octave& o : octaves) {
                const double smooth = 0.5 + 0.5 * std::sin(o.f * x + o.phase);
                // One minus the absolute sine has a sharp point where the sine crosses zero;
                // squaring it narrows the peak and widens the valley. `sharpness` blends this with
                // the rounded wave.
                const double peak = 1 - std::abs(std::sin(o.f * x * 0.5 + o.phase));
                n += o.weight * (smooth * (1 - sharpness) + peak * peak * sharpness);
            }
            // Height is subtracted because y points down. A tilt of 0.1 raises the left edge by
            // 0.05 of the height and lowers the right edge by as much.
            outline << QPointF(x, base - amplitude * n + tilt * h * (x / w - 0.5));
        }
        outline << QPointF(w + 2, h + 2);
        const QColor color = mix(far, near, t);
        QLinearGradient g(0, base - amplitude * 1.6, 0, base + h * 0.25);
        g.setColorAt(0, color.lighter(108));
        g.setColorAt(1, color.darker(118));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPolygon(outline);
    }
}

// maxY is a fraction of the height and must be above zero, because the fade divides by it.
void stars(QPainter& p, const QSizeF& size, QRandomGenerator& rng, int count, double maxY, double alpha) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF c(uniform(rng, 0, 1) * size.width(), uniform(rng, 0, maxY) * size.height());
        // Radii are given for a picture 2560 pixels wide and shrink with it.
        const double r = uniform(rng, 0.6, 2.0) * size.width() / 2560;
        // Stars fade towards the horizon haze: at the lower limit, 40% of the brightness is left.
        const double a = alpha * uniform(rng, 0.25, 1.0) * (1 - 0.6 * c.y() / (maxY * size.height()));
        p.setBrush(QColor(255, 255, 255, int(255 * std::clamp(a, 0.0, 1.0))));
        p.drawEllipse(c, r, r);
    }
}

// The wide halo goes down first, then the tighter glow, and the solid disc last so that its edge
// stays crisp.
void sun(QPainter& p, const QPointF& center, double radius, const QColor& core, const QColor& halo) {
    glow(p, center, radius * 6, halo, 0.55);
    glow(p, center, radius * 2.2, core, 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(core);
    p.drawEllipse(center, radius, radius);
}

// Opens its own painter on the image, so no other painter may be active on it. A horizon outside
// the picture leaves both the image and the generator untouched.
void waterReflection(QImage& image, double horizon, const QColor& water, double opacity, QRandomGenerator& rng) {
    const int hz = int(horizon);
    const int below = image.height() - hz;
    if (hz <= 0 || below <= 0)
        return;
    // The strip is copied before painting starts, because source and target are the same image.
    // With height 1600 and horizon 1000, rows 400 to 999 are copied and flipped, so row 999 lands
    // on row 1000. If there is less picture above than water below, only the available rows are
    // mirrored.
    const QImage mirrored =
        image.copy(0, std::max(0, hz - below), image.width(), std::min(hz, below)).mirrored(false, true);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    p.drawImage(QPointF(0, hz), mirrored);
    // Full opacity is restored so that the tint and the ripples keep the strengths given in their
    // colours.
    p.setOpacity(1);
    QLinearGradient g(0, hz, 0, image.height());
    g.setColorAt(0, withAlpha(water, 0.35));
    g.setColorAt(1, withAlpha(water.darker(140), 0.9));
    p.fillRect(QRectF(0, hz, image.width(), below), g);
    // Ripples: short light strokes, denser near the shore.
    for (int i = 0; i < 260; ++i) {
        // The power pulls values towards 0, so 0.5 becomes about 0.29 and more strokes fall near
        // the horizon. Further down they grow up to twice as long while their alpha drops from 32
        // to 6.
        const double t = std::pow(rng.generateDouble(), 1.8);
        const double y = hz + 2 + t * below;
        const double x = rng.generateDouble() * image.width();
        const double len = image.width() * uniform(rng, 0.01, 0.06) * (1 + t);
        p.setPen(QPen(QColor(255, 255, 255, int(26 * (1 - t) + 6)), std::max(1.0, image.height() / 900.0)));
        p.drawLine(QPointF(x, y), QPointF(x + len, y));
    }
    // A thin bright seam where the water meets the land.
    p.fillRect(QRectF(0, hz, image.width(), std::max(1.0, image.height() / 700.0)), QColor(255, 255, 255, 40));
}

// Each depth is a row of buildings laid from left to right, their tops measured upwards from the
// horizon by subtraction.
void skyline(QPainter& p, const QSizeF& size, QRandomGenerator& rng, double horizon, const QColor& far,
             const QColor& near, const QColor& windows) {
    const double w = size.width(), h = size.height();
    for (int layer = 0; layer < 3; ++layer) {
        const double t = layer / 2.0;
        const QColor body = mix(far, near, t);
        const double maxHeight = h * (0.16 + 0.14 * t);
        // The row begins slightly off the left edge, so the first building may be cut by it.
        double x = -uniform(rng, 0, w * 0.02);
        while (x < w) {
            const double bw = w * uniform(rng, 0.014, 0.042) * (1 + 0.4 * t);
            // About one building in eight is a tower; the value also serves as the flag for the
            // antenna below.
            const double tall = rng.generateDouble() < 0.12 ? 1.7 : 1.0;
            const double bh = maxHeight * uniform(rng, 0.3, 1.0) * tall;
            const QRectF building(x, horizon - bh, bw, bh);
            p.setPen(Qt::NoPen);
            p.setBrush(body);
            p.drawRect(building);
            if (rng.generateDouble() < 0.35) { // a setback crown
                // The crown's extra pixel of height reaches into the roof, so no light seam shows
                // between the two shapes.
                const double cw = bw * uniform(rng, 0.4, 0.7);
                p.drawRect(QRectF(x + (bw - cw) / 2, horizon - bh - bh * 0.08, cw, bh * 0.08 + 1));
            }
            if (tall > 1 && rng.generateDouble() < 0.8) // antenna
                p.fillRect(QRectF(x + bw / 2 - 1, horizon - bh * 1.22, std::max(2.0, w / 1280), bh * 0.22), body);
            if (layer > 0) {
                // Windows are at least four pixels high, about six at a width of 2560. The steps
                // of 1.9 and 1.6 cells leave dark wall between them, and the farthest row has
                // none.
                const double cell = std::max(4.0, w / 420);
                for (double wy = horizon - bh + cell; wy < horizon - cell; wy += cell * 1.9)
                    for (double wx = x + cell * 0.6; wx < x + bw - cell; wx += cell * 1.6)
                        if (rng.generateDouble() < 0.28 + 0.1 * t)
                            p.fillRect(QRectF(wx, wy, cell * 0.7, cell),
                                       withAlpha(windows, uniform(rng, 0.35, 0.95) * (0.6 + 0.4 * t)));
            }
            // The building's width is always added, so the loop moves forward even when the random
            // gap is zero.
            x += bw + w * uniform(rng, 0.0, 0.006);
        }
        // Haze between the depths.
        QLinearGradient haze(0, horizon - maxHeight, 0, horizon);
        // The haze covers this depth before the next is drawn, so nearer buildings stay clear of
        // it. Its strength at the horizon is 0.25, then 0.125, then 0.
        haze.setColorAt(0, withAlpha(far, 0));
        haze.setColorAt(1, withAlpha(far, 0.25 * (1 - t)));
        p.fillRect(QRectF(0, horizon - maxHeight * 1.4, w, maxHeight * 1.4), haze);
    }
}

// Uses no random numbers. With height 1600 and horizon 1000, the deck lies at 1112 and the towers
// rise to 376.
void suspensionBridge(QPainter& p, const QSizeF& size, double horizon, const QColor& color, const QColor& lights) {
    const double w = size.width(), h = size.height();
    const double deck = horizon + h * 0.07;
    const double towerTop = deck - h * 0.46;
    const double towers[2] = {w * 0.3, w * 0.72};
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRect(QRectF(-10, deck, w + 20, h * 0.012));
    for (double tx : towers) {
        // Each tower is two legs with a gap as wide as a leg, joined by three crossbeams; the legs
        // run on below the deck.
        p.drawRect(QRectF(tx - w * 0.006, towerTop, w * 0.004, deck - towerTop + h * 0.08));
        p.drawRect(QRectF(tx + w * 0.002, towerTop, w * 0.004, deck - towerTop + h * 0.08));
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(tx - w * 0.006, towerTop + (deck - towerTop) * (0.05 + 0.3 * i), w * 0.012, h * 0.006));
    }
    // A quadratic curve passes only halfway towards its control point. For the main span, a sag of
    // 1.6 tower heights therefore puts the lowest point 0.8 of the way from the tower tops down to
    // the deck, leaving the cable above the road.
    const auto cable = [&](double x0, double y0, double x1, double y1, double sag) {
        QPainterPath path(QPointF(x0, y0));
        path.quadTo(QPointF((x0 + x1) / 2, std::max(y0, y1) + sag), QPointF(x1, y1));
        return path;
    };
    const QPainterPath spans[3] = {cable(-w * 0.05, deck - h * 0.01, towers[0], towerTop, -h * 0.02),
                                   cable(towers[0], towerTop, towers[1], towerTop, (deck - towerTop) * 1.6),
                                   cable(towers[1], towerTop, w * 1.05, deck - h * 0.01, -h * 0.02)};
    const QPen cablePen(color, std::max(2.0, w / 900));
    for (const QPainterPath& span : spans) {
        p.strokePath(span, cablePen);
        const QPen hanger(withAlpha(color, 0.8), std::max(1.0, w / 2400));
        // Positions are measured along the cable's length, so the hangers stand closer together
        // across where the cable is steep.
        for (double t = 0.02; t < 1; t += 0.025) {
            const QPointF at = span.pointAtPercent(t);
            if (at.y() < deck)
                p.strokePath(
                    [&] {
                        QPainterPath line(at);
                        line.lineTo(at.x(), deck);
                        return line;
                    }(),
                    hanger);
        }
    }
    // The lamps come last so that their light lies over the deck, towers and cables.
    for (double x = w * 0.01; x < w; x += w * 0.018) {
        glow(p, QPointF(x, deck - h * 0.004), h * 0.012, lights, 0.7);
    }
}

// Needs at least two colours, because each facet blends a colour with its successor.
void facets(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QList<QColor>& colors) {
    const int cols = 16, rows = 10;
    const double w = size.width(), h = size.height();
    QList<QList<QPointF>> grid(rows + 1, QList<QPointF>(cols + 1));
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) {
            // Border points stay on their edge so that the mesh fills the picture without gaps.
            // Inner points move by at most 0.38 of a cell, less than half, so neighbours cannot
            // change places.
            const double jx = (c == 0 || c == cols) ? 0 : uniform(rng, -0.38, 0.38);
            const double jy = (r == 0 || r == rows) ? 0 : uniform(rng, -0.38, 0.38);
            grid[r][c] = QPointF((c + jx) * w / cols, (r + jy) * h / rows);
        }
    const auto colorAt = [&](const QPointF& at) {
        const double t = std::clamp((at.x() / w * 0.6 + at.y() / h * 0.4), 0.0, 1.0) * (colors.size() - 1);
        // The limit keeps i + 1 inside the list at the far corner: with three colours t is 2
        // there, i stays 1 and the fraction 1 yields the last colour.
        const int i = std::min(int(t), int(colors.size()) - 2);
        return mix(colors[i], colors[i + 1], t - i);
    };
    p.setPen(Qt::NoPen);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QPointF a = grid[r][c], b = grid[r][c + 1], d = grid[r + 1][c], e = grid[r + 1][c + 1];
            // Chooses which diagonal splits the cell, a to e or b to d, so the facets do not all
            // lean the same way.
            const bool flip = rng.generateDouble() < 0.5;
            const QPolygonF tris[2] = {flip ? QPolygonF{a, b, e} : QPolygonF{a, b, d},
                                       flip ? QPolygonF{a, e, d} : QPolygonF{b, e, d}};
            for (const QPolygonF& tri : tris) {
                const QPointF centroid = (tri[0] + tri[1] + tri[2]) / 3;
                QColor color = colorAt(centroid);
                const double shade = uniform(rng, -1, 1);
                // Both calls take percentages where 100 means unchanged, so a facet varies by up
                // to about 14% lighter or 12% darker.
                color = shade > 0 ? color.lighter(100 + int(shade * 14)) : color.darker(100 + int(-shade * 12));
                p.setBrush(color);
                p.drawPolygon(tri);
                p.setPen(QPen(QColor(255, 255, 255, 16), 1));
                p.drawPolyline(tri);
                // The pen is cleared again so that the next triangle is filled without an outline.
                p.setPen(Qt::NoPen);
            }
        }
}

// The origin moves to the centre and the axes tilt by 18 degrees, so the rings can be computed as
// upright ellipses. The caller's painter state is restored at the end.
void orbits(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QPointF& center, const QColor& color) {
    const double w = size.width();
    p.save();
    p.translate(center);
    p.rotate(-18);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 9; ++i) {
        const double rx = w * 0.07 * i, ry = rx * 0.42;
        p.setPen(QPen(withAlpha(color, 0.05 + 0.12 * rng.generateDouble()), std::max(1.5, w / 1200.0 * (1 + i % 3))));
        p.drawEllipse(QPointF(0, 0), rx, ry);
        if (i % 3 == 0) {
            // The point is computed from the ring's own two radii, so the light sits exactly on
            // its line.
            const double a = uniform(rng, 0, 2 * kPi);
            glow(p, QPointF(rx * std::cos(a), ry * std::sin(a)), w * 0.02, color, 0.8);
        }
    }
    p.restore();
}

// Each curtain is built from narrow upright strips standing on a wavy lower edge; their separately
// drawn lengths give the look of rays. The colour list must not be empty.
void auroraCurtains(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QList<QColor>& colors) {
    const double w = size.width(), h = size.height();
    for (int curtain = 0; curtain < 3; ++curtain) {
        const QColor color = colors[curtain % colors.size()];
        const double base = h * uniform(rng, 0.45, 0.7);
        const double A = h * uniform(rng, 0.06, 0.14);
        const double f = 2 * kPi / (w * uniform(rng, 0.6, 1.1));
        const double phi = uniform(rng, 0, 2 * kPi);
        const double step = std::max(2.0, w / 900);
        for (double x = -step; x < w + step; x += step) {
            const double y = base + A * std::sin(f * x + phi);
            // The sine part stays between 0.04 and 0.40 of the height, so the length is always
            // positive.
            const double len = h * (0.22 + 0.18 * std::sin(f * 2.7 * x + phi * 1.3)) * uniform(rng, 0.85, 1.15);
            // The gradient runs upwards from the lower edge, brightens within the first 6% and
            // then fades slowly towards the top.
            QLinearGradient g(x, y, x, y - len);
            g.setColorAt(0, withAlpha(color, 0.0));
            g.setColorAt(0.06, withAlpha(color.lighter(130), 0.34));
            g.setColorAt(0.35, withAlpha(color, 0.16));
            g.setColorAt(1, withAlpha(color, 0));
            // Strips are a fifth wider than their spacing, so rounding leaves no dark gaps between
            // them.
            p.fillRect(QRectF(x, y - len, step * 1.2, len), g);
        }
    }
}

// Petals are translucent, so their colour builds up where they overlap near the centre.
void petals(QPainter& p, const QPointF& center, double length, int count, const QColor& inner, const QColor& outer,
            double rotation) {
    p.save();
    p.translate(center);
    p.rotate(rotation);
    for (int i = 0; i < count; ++i) {
        // Saving per petal makes each turn start from the same axis instead of adding to the last;
        // eight petals stand 45 degrees apart.
        p.save();
        p.rotate(360.0 * i / count);
        QLinearGradient g(0, 0, length, 0);
        g.setColorAt(0, withAlpha(inner, 0.75));
        g.setColorAt(0.6, withAlpha(mix(inner, outer, 0.6), 0.5));
        g.setColorAt(1, withAlpha(outer, 0.1));
        // Two mirrored curves run from the centre out along the x axis to the tip and back,
        // matching the direction of the gradient.
        QPainterPath petal(QPointF(0, 0));
        petal.cubicTo(QPointF(length * 0.3, -length * 0.22), QPointF(length * 0.85, -length * 0.16),
                      QPointF(length, 0));
        petal.cubicTo(QPointF(length * 0.85, length * 0.16), QPointF(length * 0.3, length * 0.22), QPointF(0, 0));
        p.fillPath(petal, g);
        p.strokePath(petal, QPen(QColor(255, 255, 255, 30), std::max(1.0, length / 300)));
        p.restore();
    }
    p.restore();
}

// Rows are read as QRgb values, so the image must use a 32-bit ARGB or RGB format.
void grain(QImage& image, QRandomGenerator& rng, int strength) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Strength 3 draws 0 to 6 and shifts it to -3 to 3. The same amount goes to red, green
            // and blue, so brightness changes but hardly the hue.
            const int n = int(rng.bounded(2 * strength + 1)) - strength;
            const QRgb c = line[x];
            const auto ch = [n](int v) { return std::clamp(v + n, 0, 255); };
            line[x] = qRgba(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)), qAlpha(c));
        }
    }
}

} // namespace ArtworkPainting
