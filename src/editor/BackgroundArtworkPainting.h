#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRandomGenerator>
#include <QSizeF>

class QPainter;

// The brushes the background artwork is painted with. All coordinates are image pixels, y down.
namespace ArtworkPainting {

QColor hex(quint32 rgb, double alpha = 1);
QColor mix(const QColor& a, const QColor& b, double t);
double uniform(QRandomGenerator& rng, double from, double to);

// A linear gradient across the whole picture at `angle` degrees (0 = left to right), stops evenly spaced.
void linearFill(QPainter& p, const QSizeF& size, double angle, const QList<QColor>& stops);
// Soft light: a radial gradient from `color` at `alpha` to nothing.
void glow(QPainter& p, const QPointF& center, double radius, const QColor& color, double alpha);
// A mesh of soft coloured light over the current picture.
void meshBlobs(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QList<QColor>& colors, int count,
               double alpha);
// Folded silk: bands between wavy curves, each with a sheen on its upper edge and a soft shadow.
void ribbons(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QList<QColor>& colors, int count,
             double amplitude, double alpha);
// Layered mountain ridges from `far` to `near` between two heights (fractions of the picture);
// `sharpness` 0 gives rolling hills, 1 jagged peaks; `tilt` lowers the right side (a valley when negative
// and positive tilts are mixed by the caller).
void ridges(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QColor& far, const QColor& near, int layers,
            double top, double bottom, double sharpness, double tilt = 0);
void stars(QPainter& p, const QSizeF& size, QRandomGenerator& rng, int count, double maxY, double alpha);
void sun(QPainter& p, const QPointF& center, double radius, const QColor& core, const QColor& halo);
// The picture above `horizon` mirrored below it, faded into `water`.
void waterReflection(QImage& image, double horizon, const QColor& water, double opacity, QRandomGenerator& rng);
// Buildings standing on `horizon`, three depths from hazy to dark, with lit windows.
void skyline(QPainter& p, const QSizeF& size, QRandomGenerator& rng, double horizon, const QColor& far,
             const QColor& near, const QColor& windows);
void suspensionBridge(QPainter& p, const QSizeF& size, double horizon, const QColor& color, const QColor& lights);
// Low-poly facets coloured along the diagonal by `colors`.
void facets(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QList<QColor>& colors);
void orbits(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QPointF& center, const QColor& color);
void auroraCurtains(QPainter& p, const QSizeF& size, QRandomGenerator& rng, const QList<QColor>& colors);
void petals(QPainter& p, const QPointF& center, double length, int count, const QColor& inner, const QColor& outer,
            double rotation);
// Fine film grain that hides gradient banding.
void grain(QImage& image, QRandomGenerator& rng, int strength);

} // namespace ArtworkPainting
