#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

// The pictures behind screenshots, drawn by the program itself: every gradient template and
// wallpaper name has a seeded vector recipe (multi-stop gradients, soft light, folded ribbons,
// layered ridges and water, skylines), so the same name always gives the same pixels and no image
// files ship with the program.
namespace BackgroundArtwork {

// The size artwork is made at: large enough to aspect-fill a 4K output without visible softness.
inline constexpr QSize kSize(2560, 1600);

// The artwork for an image name at kSize, made on first use and kept for the last few names; a null
// image for a name without a recipe or when it cannot be allocated. Thread-safe.
QImage image(const QString& name);
// Uncached drawing of a named artwork at any size (the panel's thumbnails use small sizes).
QImage render(const QString& name, const QSize& size);
bool hasRecipe(const QString& name);
// Every name with a recipe: the sixteen templates, then the nineteen wallpapers.
QList<QString> names();

// The procedural "Dark Abstract" background, drawn into a rectangle of a painter in y-up points.
void drawDarkAbstractWallpaper(QPainter& painter, const QRectF& rect);

} // namespace BackgroundArtwork
