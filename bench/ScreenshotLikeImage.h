#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>

// What a screenshot usually holds, for encoders to chew on: flat panels, a coloured block and lines
// of text.
inline QImage screenshotLike(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.fillRect(0, 0, w, h / 30, QColor(36, 38, 44));
    p.fillRect(0, h / 30, w / 5, h, QColor(228, 230, 236));
    p.fillRect(w / 3, h / 5, w / 3, h / 4, QColor(0, 122, 255));
    QFont font = p.font();
    font.setPixelSize(std::max(12, h / 70));
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    const int line = font.pixelSize() + 6;
    for (int y = h / 30 + line; y < h; y += line)
        p.drawText(w / 5 + 20, y,
                   QStringLiteral("Build 2291 finished: 1,204 tests passed, 0 failed — see the log for details"));
    return image;
}
