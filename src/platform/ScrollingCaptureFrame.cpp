/*
 * Cuts row ranges out of a frame and converts incoming images outside three 32-bit formats to
 * RGB32.
 */
#include "platform/ScrollingCaptureFrame.h"

std::optional<QImage> ScrollingCaptureFrame::makeImage(int startRow, int rowCount) const {
    // QImage::copy would pad rows beyond the image with blank pixels, so a range such as 90 + 11
    // in 100 rows is refused here.
    if (image.isNull() || rowCount < 1 || startRow < 0 || startRow + rowCount > image.height())
        return std::nullopt;
    QImage cut = image.copy(0, startRow, image.width(), rowCount);
    if (cut.isNull())
        return std::nullopt;
    return cut;
}

ScrollingCaptureFrame ScrollingCaptureFrame::fromImage(QImage image, qint64 presentationTimeMs) {
    const auto format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_RGB32);
    return ScrollingCaptureFrame{std::move(image), presentationTimeMs};
}
