#pragma once

#include <QByteArray>
#include <QSizeF>
#include <optional>

class QImage;

// A PNG writer for 8-bit RGB and RGBA screenshots that uses every core: the rows are cut into strips of a
// fixed size, each strip is filtered and deflated on its own thread (primed with the 32 KiB before it, so
// the files stay as small as a one-thread writer's), and the strips are joined into one zlib stream.
// The strip boundaries depend only on the image, never on the number of threads, so the same image
// always gives the same bytes.
namespace PngStripEncoder {

// Whether encode() takes this image; other pixel formats (indexed, grey, 16-bit, floating point) and
// images carrying text keys go through Qt's writer instead.
bool handles(const QImage& image);

// The PNG bytes, with the resolution taken from pointSize (72 dpi per point) or, when that is empty,
// from the image. nullopt when the image is not handled or is empty.
std::optional<QByteArray> encode(const QImage& image, const QSizeF& pointSize = {});

// zlib level used for every strip; exposed for the benchmark's size comparison.
inline constexpr int compressionLevel = 6;

} // namespace PngStripEncoder
