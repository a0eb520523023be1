/*
 * Images that decode keep their order and set the grid size, then each is drawn centred in its own
 * grey cell and the finished sheet is encoded as PNG. Undecodable images are dropped before the
 * grid is sized, so they leave no blank cell.
 */
#include "ai/chat/ChatContactSheet.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace ChatContactSheet {
std::optional<QByteArray> combineChatAttachmentImages(const QList<QByteArray>& images) {
    if (images.isEmpty())
        return std::nullopt;
    // A single image returns before decoding, so its bytes are not checked here.
    if (images.size() == 1)
        return images.first();
    QList<QImage> decoded;
    for (const QByteArray& bytes : images) {
        QImage image = QImage::fromData(bytes);
        if (!image.isNull() && image.width() > 0 && image.height() > 0)
            decoded << image;
    }
    if (decoded.isEmpty())
        return std::nullopt;
    // At least one image is left, so columns is 1 or 2 and the division is valid. Three images
    // give (3 + 1) / 2 = 2 rows and a sheet of 1576 by 1096.
    const int n = int(decoded.size());
    const int columns = std::min(n, 2);
    const int rows = (n + columns - 1) / columns;
    const int width = columns * cellWidth + (columns - 1) * gap + 2 * margin;
    const int height = rows * cellHeight + (rows - 1) * gap + 2 * margin;
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    if (sheet.isNull())
        return std::nullopt;
    sheet.setDevicePixelRatio(1.0);
    sheet.fill(Qt::white);
    {
        // This scope ends the painter before the sheet is converted and saved.
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QColor cellColor = QColor::fromRgbF(0.96f, 0.96f, 0.96f);
        for (int i = 0; i < n; ++i) {
            // Row 0 is the top row; cells fill left to right, then downwards.
            const QRectF cell(margin + (i % columns) * (cellWidth + gap), margin + (i / columns) * (cellHeight + gap),
                              cellWidth, cellHeight);
            QPainterPath rounded;
            rounded.addRoundedRect(cell, 12, 12);
            painter.fillPath(rounded, cellColor);
            const QImage& image = decoded[i];
            const QSizeF size = image.deviceIndependentSize();
            // The smaller ratio fits the whole image without cropping, and small images are
            // enlarged. A 1520 by 520 image scales by 0.5 to 760 by 260, leaving 130 above and
            // below.
            const qreal scale = std::min(cellWidth / size.width(), cellHeight / size.height());
            QRectF target(QPointF(), size * scale);
            target.moveCenter(cell.center());
            painter.drawImage(target, image);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!sheet.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}
} // namespace ChatContactSheet
