/*
 * Paints named background pictures from code. A table built on first use maps a name to a recipe,
 * a function that paints layers back to front on a full-size image. render seeds a random
 * generator from the name, runs the recipe, adds grain and scales the result when another size is
 * asked for; image puts a small mutex-guarded cache of full-size pictures in front of it. The
 * layers of a recipe share one generator, so changing what an early layer draws from it can change
 * the later ones. drawDarkAbstractWallpaper stands apart and paints plain gradients straight into
 * the caller's painter.
 */
#include "editor/BackgroundArtwork.h"

#include "editor/BackgroundArtworkPainting.h"
#include "editor/ScreenshotEditorBackground.h"

#include <QColorSpace>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <functional>

using namespace ArtworkPainting;

namespace {

using Recipe = std::function<void(QImage&, QPainter&, QRandomGenerator&)>;

QSizeF sizeOf(const QImage& image) {
    return QSizeF(image.width(), image.height());
}

QList<QColor> colors(const QList<quint32>& packed) {
    QList<QColor> out;
    for (quint32 c : packed)
        out.append(hex(c));
    return out;
}

// Water below `horizon` mirrors what the painter has drawn so far; painting then goes on above it.
void reflectBelow(QImage& image, QPainter& p, double horizon, quint32 water, double opacity, QRandomGenerator& rng) {
    // The painter lets go of the image while waterReflection works on its pixels, because Qt
    // allows only one active painter on an image at a time.
    p.end();
    waterReflection(image, horizon, hex(water), opacity, rng);
    // begin resets the painter's state, so antialiasing is switched on again here. A transform or
    // clip set by the caller would be lost too, which is why callers restore theirs before coming
    // here.
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
}

// A soft multi-colour field: the base of most gradient templates.
Recipe mesh(double angle, QList<quint32> base, QList<quint32> blobs, int count = 6, double alpha = 0.75) {
    // Captures by value, because the recipe is stored in a static table and runs long after the
    // arguments of this call are gone.
    return [=](QImage& image, QPainter& p, QRandomGenerator& rng) {
        linearFill(p, sizeOf(image), angle, colors(base));
        meshBlobs(p, sizeOf(image), rng, colors(blobs), count, alpha);
    };
}

Recipe silk(double angle, QList<quint32> base, QList<quint32> bands, int count, double amplitude, double alpha,
            QList<quint32> lights = {}) {
    return [=](QImage& image, QPainter& p, QRandomGenerator& rng) {
        linearFill(p, sizeOf(image), angle, colors(base));
        // With no lights the blob layer is skipped altogether. When present it goes between the
        // base fill and the ribbons, so the ribbons cover it in part.
        if (!lights.isEmpty())
            meshBlobs(p, sizeOf(image), rng, colors(lights), 4, 0.55);
        ribbons(p, sizeOf(image), rng, colors(bands), count, amplitude, alpha);
    };
}

// Sky, optional sun or moon and stars, ridges, optional lake.
struct Landscape {
    // The recipes fill this struct by position, so the field order is part of its interface:
    // moving or inserting a field would shift the values in the lists below, often without a
    // compile error. Trailing fields that are left out take their defaults.
    QList<quint32> sky;
    quint32 far, near;
    int layers = 4;
    // bottom is a fraction of the image height, the same unit as lakeAt, since the two are
    // compared when there is a lake.
    double top = 0.45, bottom = 0.8, sharpness = 0.6, tilt = 0;
    std::optional<QPointF> sunAt; // fractions
    quint32 sunCore = 0xFFF4D6, sunHalo = 0xFFB86B;
    // A fraction of the image width, not the height: 0.035 on a picture 2560 wide gives 89.6
    // pixels.
    double sunRadius = 0.035;
    int starCount = 0;
    // Without a value there is no water: the ridges are not clipped and no reflection is made, and
    // the water colour goes unused.
    std::optional<double> lakeAt; // horizon fraction
    quint32 water = 0x1E3A5F;
};

Recipe landscape(Landscape l) {
    // Layers go from far to near: sky, stars, sun, ridges. The reflection has to come last, since
    // it mirrors only what is already painted.
    return [=](QImage& image, QPainter& p, QRandomGenerator& rng) {
        const QSizeF s = sizeOf(image);
        linearFill(p, s, 90, colors(l.sky));
        if (l.starCount > 0)
            stars(p, s, rng, l.starCount, 0.6, 0.9);
        if (l.sunAt)
            sun(p, QPointF(l.sunAt->x() * s.width(), l.sunAt->y() * s.height()), l.sunRadius * s.width(),
                hex(l.sunCore), hex(l.sunHalo));
        // The ridges' lower limit may not lie below the water line. With a lake at 0.64,
        // mountainLake's own 0.62 stands, while the default 0.8 would be cut to 0.64.
        const double bottom = l.lakeAt ? std::min(l.bottom, *l.lakeAt) : l.bottom;
        if (l.lakeAt) {
            p.save();
            // Keeps the ridges off the water area, so what lies below the line is left to the
            // reflection. A lake at 0.64 of a height of 1600 puts the line at y = 1024.
            p.setClipRect(QRectF(0, 0, s.width(), *l.lakeAt * s.height()));
        }
        ridges(p, s, rng, hex(l.far), hex(l.near), l.layers, l.top, bottom, l.sharpness, l.tilt);
        if (l.lakeAt) {
            // The saved state has to be popped before reflectBelow, which ends the painter and
            // begins it afresh; a restore after that would have nothing to match.
            p.restore();
            reflectBelow(image, p, *l.lakeAt * s.height(), l.water, 0.55, rng);
        }
    };
}

struct City {
    // Filled by position as well, so the order of these fields matters to the recipes. The sky and
    // the first three colours have no useful defaults and are given in each city recipe.
    QList<quint32> sky;
    quint32 far, near, windows;
    // Not optional, unlike a landscape's lake: a city is always cut off at this fraction of the
    // height and mirrored below it.
    double horizon = 0.68;
    bool bridge = false;
    quint32 water = 0x0B1026;
    std::optional<QPointF> glowAt;
    quint32 glowColor = 0xFF9A5C;
    int starCount = 0;
};

Recipe city(City c) {
    return [=](QImage& image, QPainter& p, QRandomGenerator& rng) {
        const QSizeF s = sizeOf(image);
        linearFill(p, s, 90, colors(c.sky));
        if (c.starCount > 0)
            stars(p, s, rng, c.starCount, 0.45, 0.8);
        // The glow is painted before the skyline, so the buildings stand in front of it. Its
        // position is in fractions of the width and height, but its extent comes from the width
        // alone.
        if (c.glowAt)
            glow(p, QPointF(c.glowAt->x() * s.width(), c.glowAt->y() * s.height()), s.width() * 0.45, hex(c.glowColor),
                 0.55);
        const double horizon = c.horizon * s.height();
        p.save();
        // The skyline may not paint past the horizon, because the part below is filled by the
        // reflection. A horizon of 0.7 on a height of 1600 is y = 1120.
        p.setClipRect(QRectF(0, 0, s.width(), horizon));
        skyline(p, s, rng, horizon, hex(c.far), hex(c.near), hex(c.windows));
        p.restore();
        reflectBelow(image, p, horizon, c.water, 0.5, rng);
        // Comes after the reflection, so the bridge lies over the water and is not mirrored in it.
        // Its first colour is halfway between the far buildings and the windows.
        if (c.bridge)
            suspensionBridge(p, s, horizon, mix(hex(c.far), hex(c.windows), 0.5), hex(c.windows));
    };
}

const QHash<QString, Recipe>& recipes() {
    // Built once, on the first call, and not changed afterwards. C++ makes this initialisation
    // safe between threads, and later lookups only read, so they need no lock.
    static const QHash<QString, Recipe> table = [] {
        QHash<QString, Recipe> t;
        using T = ScreenshotEditorGradientTemplate;
        using W = ScreenshotEditorWallpaper;
        // Gradient templates and wallpapers share this one table, so their image names must differ
        // across both enums: insert replaces an earlier recipe of the same name.
        const auto add = [&t](const QString& name, Recipe recipe) { t.insert(name, std::move(recipe)); };

        // Gradient templates: abstract light and fabric.
        add(imageName(T::sapphireCurrent),
            silk(25, {0x06123A, 0x0B3D91, 0x1E6FD9}, {0x1D4ED8, 0x38BDF8, 0x0EA5E9, 0x1E3A8A}, 6, 0.12, 0.55,
                 {0x60A5FA, 0x22D3EE}));
        add(imageName(T::violetOrbit), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            // mesh only returns a recipe; the second pair of parentheses runs it at once as the
            // bottom layer, with the same image, painter and generator. The other lambdas that
            // begin with mesh work the same way.
            mesh(135, {0x1E0B3D, 0x4C1D95, 0x7C3AED}, {0xA855F7, 0x6366F1, 0xEC4899}, 5, 0.6)(image, p, rng);
            orbits(p, sizeOf(image), rng, QPointF(image.width() * 0.62, image.height() * 0.48), hex(0xF5D0FE));
        });
        add(imageName(T::coralFold),
            silk(160, {0xFFB199, 0xFF7E6B, 0xF0506E}, {0xFF9E80, 0xFFC3A0, 0xF87171, 0xFB7185}, 5, 0.16, 0.7));
        add(imageName(T::jadeMirage), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            mesh(110, {0x022C22, 0x047857, 0x10B981}, {0x34D399, 0x2DD4BF, 0xA7F3D0, 0x065F46}, 7, 0.6)(image, p, rng);
            ribbons(p, sizeOf(image), rng, {hex(0x6EE7B7), hex(0x99F6E4)}, 5, 0.03, 0.25);
        });
        add(imageName(T::cobaltBloom), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            mesh(90, {0x020617, 0x1E3A8A, 0x1D4ED8}, {0x2563EB, 0x3B82F6, 0x312E81}, 5, 0.7)(image, p, rng);
            // Glow and petals share this centre so that they stay aligned. The glow is sized from
            // the width and the petals from the height: 1152 and 672 on a 2560 × 1600 picture.
            const QPointF c(image.width() * 0.5, image.height() * 0.62);
            glow(p, c, image.width() * 0.45, hex(0x93C5FD), 0.55);
            petals(p, c, image.height() * 0.42, 12, hex(0xDBEAFE), hex(0x3B82F6), 8);
        });
        add(imageName(T::amberTides),
            silk(80, {0x7C2D12, 0xD97706, 0xFBBF24}, {0xF59E0B, 0xFCD34D, 0xEA580C, 0xFDE68A}, 7, 0.07, 0.65));
        add(imageName(T::auroraVeil), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            linearFill(p, sizeOf(image), 90, {hex(0x020617), hex(0x0C1E3C), hex(0x134E4A)});
            // The stars come before the curtains, which are therefore painted over them.
            // plumNebula does it the other way round and puts its stars on top of the blobs.
            stars(p, sizeOf(image), rng, 260, 0.7, 0.8);
            auroraCurtains(p, sizeOf(image), rng, {hex(0x34D399), hex(0x22D3EE), hex(0xA78BFA)});
        });
        add(imageName(T::roseQuartzDrift), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            mesh(120, {0xFCE7F3, 0xF9A8D4, 0xF0ABFC}, {0xFBCFE8, 0xF472B6, 0xFDE68A, 0xC4B5FD}, 7, 0.65)(image, p, rng);
            ribbons(p, sizeOf(image), rng, {hex(0xFFFFFF), hex(0xFBCFE8)}, 4, 0.1, 0.4);
        });
        add(imageName(T::glacierFacets), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            facets(p, sizeOf(image), rng, {hex(0xE0F2FE), hex(0x7DD3FC), hex(0x0EA5E9), hex(0x1E3A8A)});
            glow(p, QPointF(image.width() * 0.25, image.height() * 0.2), image.width() * 0.5, Qt::white, 0.35);
        });
        add(imageName(T::terracottaSway),
            silk(200, {0x7C2D12, 0xC2410C, 0xE07A5F}, {0xE07A5F, 0xF2CC8F, 0x9A3412, 0xF4A261}, 6, 0.18, 0.75));
        add(imageName(T::lapisCascade), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            linearFill(p, sizeOf(image), 0, {hex(0x0B1340), hex(0x1E3A8A), hex(0x172554)});
            meshBlobs(p, sizeOf(image), rng, {hex(0x3B82F6), hex(0x6366F1)}, 4, 0.5);
            p.save();
            // Translate and rotate together map a local point (x, y) to (width - y, x), so ribbons
            // laid out across the local area run down the picture. The local origin is the top
            // right corner.
            p.translate(image.width(), 0);
            p.rotate(90);
            // The size is passed with its sides swapped, because in the turned system the local
            // width runs along the picture's height. Unswapped, the ribbons would not fit the
            // picture.
            ribbons(p, QSizeF(image.height(), image.width()), rng,
                    {hex(0x1D4ED8), hex(0x60A5FA), hex(0x312E81), hex(0xFBBF24)}, 7, 0.05, 0.55);
            p.restore();
        });
        add(imageName(T::lavenderSilk),
            silk(140, {0xEDE9FE, 0xC4B5FD, 0xA78BFA}, {0xDDD6FE, 0xC4B5FD, 0xF5F3FF, 0xA78BFA}, 6, 0.14, 0.75));
        add(imageName(T::fernlight), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            mesh(70, {0x052E16, 0x166534, 0x65A30D}, {0x84CC16, 0x22C55E, 0xFDE047, 0x14532D}, 7, 0.55)(image, p, rng);
            glow(p, QPointF(image.width() * 0.8, image.height() * 0.1), image.width() * 0.55, hex(0xFEF9C3), 0.45);
            ribbons(p, sizeOf(image), rng, {hex(0xBEF264), hex(0x4ADE80)}, 4, 0.08, 0.3);
        });
        add(imageName(T::sunlitOchre), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            mesh(45, {0x78350F, 0xB45309, 0xEAB308}, {0xFACC15, 0xF59E0B, 0xFEF3C7, 0xC2410C}, 6, 0.6)(image, p, rng);
            orbits(p, sizeOf(image), rng, QPointF(image.width() * 0.18, image.height() * 0.2), hex(0xFEF3C7));
        });
        add(imageName(T::plumNebula), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            linearFill(p, sizeOf(image), 120, {hex(0x0F0518), hex(0x3B0764), hex(0x1E1B4B)});
            meshBlobs(p, sizeOf(image), rng, {hex(0xA21CAF), hex(0x7C3AED), hex(0xDB2777), hex(0x4338CA)}, 8, 0.45);
            stars(p, sizeOf(image), rng, 420, 1.0, 0.9);
        });
        add(imageName(T::arcticOpal), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            mesh(100, {0xE0F2FE, 0xDBEAFE, 0xCCFBF1}, {0x67E8F9, 0xA5B4FC, 0xF9A8D4, 0x86EFAC}, 8, 0.8)(image, p, rng);
            ribbons(p, sizeOf(image), rng, {hex(0xFFFFFF), hex(0xE0F2FE)}, 4, 0.09, 0.5);
        });

        // Wallpapers: scenes and fabrics with titles of their own.
        add(imageName(W::gradientGlow), silk(100, {0xFDE68A, 0xFDBA74, 0xF472B6},
                                             {0xFED7AA, 0xFCA5A5, 0xFDE68A, 0xF9A8D4}, 5, 0.18, 0.75, {0xFFF7ED}));
        add(imageName(W::violetNebula), silk(90, {0x0A0A0F, 0x1C0A0A, 0x2A0B0B},
                                             {0xDC2626, 0xF97316, 0x7F1D1D, 0xFB923C}, 6, 0.15, 0.85, {0x7F1D1D}));
        // Read by position: sky, far and near colours, 5 layers, top 0.55, bottom 0.85, sharpness
        // 1.0, tilt 0, then the sun's place, its two colours and its radius. The list ends there,
        // so the defaults leave out stars and lake. The radius of 0.08 is 204.8 pixels at a width
        // of 2560.
        add(imageName(W::geometricSunset), landscape({{0x0B1A5C, 0x1E40AF, 0x7C3AED, 0xF97316},
                                                      0x3B4BA8,
                                                      0x0A1033,
                                                      5,
                                                      0.55,
                                                      0.85,
                                                      1.0,
                                                      0,
                                                      QPointF(0.5, 0.55),
                                                      0xFFEDD5,
                                                      0xFB923C,
                                                      0.08}));
        // The lake fields come last, so all the earlier ones have to be written out. nullopt means
        // no sun, which leaves the two sun colours and the radius after it without effect; the 0
        // after them is the star count, and 0.64 the water line.
        add(imageName(W::mountainLake), landscape({{0x7DD3FC, 0xBAE6FD, 0xE0F2FE},
                                                   0x94A3B8,
                                                   0x1E293B,
                                                   4,
                                                   0.38,
                                                   0.62,
                                                   0.85,
                                                   0,
                                                   std::nullopt,
                                                   0xFFF4D6,
                                                   0xFFB86B,
                                                   0.035,
                                                   0,
                                                   0.64,
                                                   0x1E3A5F}));
        add(imageName(W::forestFalls), landscape({{0x93C5FD, 0xDBEAFE, 0xFEF9C3},
                                                  0xA3C77A,
                                                  0x14532D,
                                                  5,
                                                  0.5,
                                                  0.86,
                                                  0.0,
                                                  0,
                                                  QPointF(0.78, 0.2),
                                                  0xFFFBEB,
                                                  0xFDE68A,
                                                  0.03}));
        // Uses every field: a single ridge layer, a pale disc at (0.72, 0.24) as the moon, 320
        // stars and a lake at 0.62. The ridges end at 0.6, just above the water.
        add(imageName(W::matterhornNight), landscape({{0x020617, 0x0B1437, 0x1E2A5A},
                                                      0x0F172A,
                                                      0x020617,
                                                      1,
                                                      0.58,
                                                      0.6,
                                                      0.3,
                                                      0,
                                                      QPointF(0.72, 0.24),
                                                      0xF8FAFC,
                                                      0x93C5FD,
                                                      0.025,
                                                      320,
                                                      0.62,
                                                      0x0B1437}));
        add(imageName(W::duneSunset), landscape({{0xFBCFE8, 0xF9A8D4, 0xFDBA74},
                                                 0xF5B3C6,
                                                 0x9D4E6B,
                                                 5,
                                                 0.55,
                                                 0.88,
                                                 0.0,
                                                 0.04,
                                                 QPointF(0.3, 0.45),
                                                 0xFFF1F2,
                                                 0xFDA4AF,
                                                 0.04}));
        add(imageName(W::baliRidge), landscape({{0x7DD3FC, 0xCFFAFE, 0xF0FDFA},
                                                0x2C7A6B,
                                                0x0F3D33,
                                                2,
                                                0.55,
                                                0.58,
                                                0.2,
                                                0,
                                                QPointF(0.2, 0.2),
                                                0xFFFFFF,
                                                0xFDE68A,
                                                0.025,
                                                0,
                                                0.6,
                                                0x0D9488}));
        // The list stops at the tilt, here negative, so this picture has no sun, stars or lake.
        add(imageName(W::baliRice),
            landscape({{0xECFCCB, 0xD9F99D, 0xFEF9C3}, 0xBEF264, 0x365314, 7, 0.4, 0.9, 0.05, -0.06}));
        add(imageName(W::baliPalms), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            const QSizeF s = sizeOf(image);
            linearFill(p, s, 90, {hex(0x38BDF8), hex(0xBAE6FD), hex(0x0E7490), hex(0x083344)});
            glow(p, QPointF(s.width() * 0.7, s.height() * 0.15), s.width() * 0.4, hex(0xFFFBEB), 0.5);
            p.save();
            // Turns the ridges into a cliff on the left. A local point (x, y) lands at (0.42 ×
            // width - y, x), so local y = 0 lies 1075.2 pixels from the left edge at a width of
            // 2560, and growing y moves towards that edge.
            p.translate(s.width() * 0.42, 0);
            p.rotate(90);
            ridges(p, QSizeF(s.height(), s.width() * 0.42), rng, hex(0x475569), hex(0x1C1917), 3, 0.45, 0.9, 0.9);
            p.restore();
            // Painted after restore, so the ribbons use the upright system again, span the whole
            // picture and pass in front of the cliff.
            ribbons(p, QSizeF(s.width(), s.height()), rng, {hex(0xE0F2FE), hex(0xFFFFFF)}, 4, 0.02, 0.18);
        });
        add(imageName(W::midnightWaves), silk(60, {0x020617, 0x0B1F4D, 0x1E3A8A},
                                              {0x1D4ED8, 0x1E40AF, 0x2563EB, 0x0F172A}, 7, 0.14, 0.8, {0x1D4ED8}));
        add(imageName(W::laplandAurora),
            silk(30, {0x1C0F0A, 0x4A1D10, 0x14301F}, {0x9A3412, 0xB45309, 0x166534, 0x7C2D12}, 6, 0.17, 0.8));
        add(imageName(W::maldivesBlue),
            silk(120, {0xECFEFF, 0xA5F3FC, 0x22D3EE}, {0x67E8F9, 0x06B6D4, 0xCFFAFE, 0x0891B2}, 6, 0.12, 0.7));
        // The glow sits at (0.5, 0.7), right on the horizon of 0.7, so it appears behind the foot
        // of the skyline. The false only holds the bridge's place so that the water colour can
        // follow.
        add(imageName(W::newYorkPanorama), city({{0x1E1B4B, 0x6D28D9, 0xF97316, 0xFDBA74},
                                                 0x7C6FA8,
                                                 0x17122E,
                                                 0xFFD28A,
                                                 0.7,
                                                 false,
                                                 0x1E1B4B,
                                                 QPointF(0.5, 0.7),
                                                 0xFB923C}));
        add(imageName(W::quebecSunset), landscape({{0x7C2D12, 0xEA580C, 0xFBBF24, 0xFEF3C7},
                                                   0xD6A35C,
                                                   0x422006,
                                                   6,
                                                   0.5,
                                                   0.9,
                                                   0.4,
                                                   0.1,
                                                   QPointF(0.62, 0.48),
                                                   0xFFF7ED,
                                                   0xFB923C,
                                                   0.04}));
        // The last value is the star count, 120; the lake after it is left out, so the ridges run
        // on down to 0.88.
        add(imageName(W::purpleAlps), landscape({{0x2E1065, 0x6D28D9, 0xC4B5FD},
                                                 0xA78BFA,
                                                 0x2E1065,
                                                 5,
                                                 0.45,
                                                 0.88,
                                                 0.8,
                                                 -0.08,
                                                 QPointF(0.3, 0.3),
                                                 0xF5F3FF,
                                                 0xC084FC,
                                                 0.03,
                                                 120}));
        add(imageName(W::purpleNight),
            silk(110, {0x0F0518, 0x2E1065, 0x4C1D95}, {0x6D28D9, 0xC026D3, 0xF97316, 0x4C1D95}, 6, 0.16, 0.75,
                 {0xF97316, 0x9333EA}));
        // A city with the bridge switched on and 180 stars. The horizon and the glow are both at
        // 0.66 of the height and should be moved together.
        add(imageName(W::purpleBridge), city({{0x0F0524, 0x3B0764, 0x7E22CE, 0xC084FC},
                                              0x6B4A9E,
                                              0x12061F,
                                              0xF0ABFC,
                                              0.66,
                                              true,
                                              0x12061F,
                                              QPointF(0.5, 0.66),
                                              0xC026D3,
                                              180}));
        add(imageName(W::purpleWildflowers), [](QImage& image, QPainter& p, QRandomGenerator& rng) {
            mesh(90, {0xFDE047, 0xFB923C, 0xDB2777}, {0xFEF08A, 0xF97316, 0xE11D48}, 5, 0.55)(image, p, rng);
            const QPointF c(image.width() * 0.5, image.height() * 0.58);
            petals(p, c, image.height() * 0.55, 16, hex(0xFFFBEB), hex(0xDB2777), 0);
            // The smaller ring goes over the larger one. Its 11.25 is half of 360 / 16 = 22.5, the
            // angular step of 16 petals, so the two rings are offset by half a step.
            petals(p, c, image.height() * 0.38, 16, hex(0xFEF3C7), hex(0xF97316), 11.25);
            glow(p, c, image.height() * 0.22, hex(0xFFFBEB), 0.9);
        });
        return t;
    }();
    return table;
}

// Seeds do not depend on the process's hash seed: FNV-1a of the name.
quint32 seedFor(const QString& name) {
    quint32 h = 2166136261u;
    // Takes whole UTF-16 units, which equals the bytewise hash for plain ASCII names: "a" gives
    // 0xE40C292C. The unsigned product wraps at 32 bits, as the algorithm needs. Renaming a
    // picture changes its seed, and so its look.
    for (QChar c : name) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

struct ArtworkCache {
    // Guards entries; hold it for each access to the list, but not while rendering.
    QMutex mutex;
    QList<QPair<QString, QImage>> entries; // most recent last
};

ArtworkCache& cache() {
    static ArtworkCache c;
    return c;
}

// Two pictures at 2560 × 1600 are 32 MB; the editor shows one at a time.
constexpr int kCachedArtworks = 2;

} // namespace

namespace BackgroundArtwork {

// Gives a null image for an unknown name, for a size with a side of zero or less, or when the
// full-size image can't be allocated. Nothing is cached here, so each call pays for a full-size
// painting, even for a thumbnail.
QImage render(const QString& name, const QSize& size) {
    const auto found = recipes().constFind(name);
    if (found == recipes().constEnd() || size.isEmpty())
        return QImage();
    // Recipes are written for the full size; smaller pictures are drawn at full size and scaled down,
    // so thumbnails show exactly the same picture.
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage();
    // A new QImage has undefined pixels, so it is filled before any layer with partial opacity is
    // blended onto it.
    image.fill(Qt::black);
    // A fresh generator for each call, seeded by the name alone, makes repeated calls draw the
    // same numbers. The recipe uses it first and the grain carries on from there.
    QRandomGenerator rng(seedFor(name));
    {
        // The inner block ends the painter before grain changes the pixels directly.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        found.value()(image, p, rng);
    }
    grain(image, rng, 2);
    // Only tags the image as sRGB; the pixel values are not converted.
    image.setColorSpace(QColorSpace::SRgb);
    // The aspect ratio is not kept: from a 2560 × 1600 original, 320 × 200 is a true reduction,
    // while 320 × 320 would be squeezed sideways.
    if (size != kSize)
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage image(const QString& name) {
    ArtworkCache& c = cache();
    {
        QMutexLocker lock(&c.mutex);
        for (qsizetype i = 0; i < c.entries.size(); ++i)
            if (c.entries[i].first == name) {
                // A hit moves to the end, so the front stays the least recently used: with [A, B],
                // asking for A leaves [B, A]. QImage shares its pixels between copies, so
                // returning one under the lock is cheap.
                c.entries.move(i, c.entries.size() - 1);
                return c.entries.last().second;
            }
    }
    // Runs without the lock, so a slow painting does not hold up other threads that want a cached
    // picture.
    QImage made = render(name, kSize);
    // Failures are not stored, so a bad name can't push a good picture out of the cache.
    if (made.isNull())
        return made;
    QMutexLocker lock(&c.mutex);
    c.entries.append({name, made});
    // Drops from the front, the least recently used end: adding C to [B, A] leaves [A, C]. Callers
    // that still hold the dropped image keep its pixels.
    while (c.entries.size() > kCachedArtworks)
        c.entries.removeFirst();
    return made;
}

bool hasRecipe(const QString& name) {
    // Asks the same table as render, without painting anything.
    return recipes().contains(name);
}

QList<QString> names() {
    QList<QString> out;
    // Goes by the enums' lists and not by the table's keys, because a QHash has no fixed order. A
    // new template or wallpaper therefore needs both its enum entry and a recipe above; without
    // the recipe, render returns a null image for its name.
    for (ScreenshotEditorGradientTemplate t : allGradientTemplates())
        out.append(imageName(t));
    for (ScreenshotEditorWallpaper w : allWallpapers())
        out.append(imageName(w));
    return out;
}

void drawDarkAbstractWallpaper(QPainter& painter, const QRectF& r) {
    painter.save();
    // Intersecting keeps any clip the caller has set; replacing it could let the wallpaper spill
    // outside the caller's area. The save and restore around the body put the painter back as it
    // was.
    painter.setClipRect(r, Qt::IntersectClip);
    // From (minX, minY) to (maxX, maxY) in y-up points.
    QLinearGradient linear(QPointF(r.left(), r.top()), QPointF(r.right(), r.bottom()));
    linear.setColorAt(0, hex(0x070B14));
    linear.setColorAt(0.3, hex(0x0F172A));
    linear.setColorAt(0.6, hex(0x1E1B4B));
    linear.setColorAt(0.85, hex(0x0F172A));
    linear.setColorAt(1, hex(0x030712));
    linear.setSpread(QGradient::PadSpread);
    painter.fillRect(r, linear);
    // The glow's centre is shifted by a tenth of each side. For a 1000 × 600 rectangle at the
    // origin it lies at (600, 360), with a radius of 0.7 × 1000 = 700.
    const QPointF c(r.center().x() + 0.1 * r.width(), r.center().y() + 0.1 * r.height());
    QRadialGradient radial(c, 0.7 * std::max(r.width(), r.height()));
    radial.setColorAt(0, hex(0x38BDF8, 0.18));
    radial.setColorAt(0.45, hex(0x6366F1, 0.08));
    // Ends fully transparent, so the glow fades out without an edge and the linear gradient
    // beneath shows through unchanged beyond the radius.
    radial.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(r, radial);
    painter.restore();
}

} // namespace BackgroundArtwork
