// The pictures' part of BackgroundThread, apart so that what needs only Qt's core library (the fuzzers'
// settings reader) builds without its GUI library.
#include "platform/BackgroundThread.h"

#include <QImage>

namespace BackgroundThread {
void returnPagesOf(QImage& image) {
    // Shared, its pixels are still another's to read. constBits: bits() would copy a read-only picture.
    if (image.isDetached())
        returnPages(const_cast<uchar*>(image.constBits()), size_t(image.sizeInBytes()));
}
} // namespace BackgroundThread
