#pragma once

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

// How far two renderings of the same picture are apart, told apart by where: an edge pixel is one
// whose 3 × 3 neighbourhood in the reference is not one flat colour (antialiased rims and the pixels
// next to them); everything else is a flat inside or background, where two correct renderings agree.
struct ImageDifference {
    int maxOnEdges = 0;     // largest per-channel difference on edge pixels
    int maxOffEdges = 0;    // largest per-channel difference anywhere else
    double meanOnEdges = 0; // mean of the per-pixel largest channel difference over the edge pixels
    int edgePixels = 0;
    int differingPixels = 0;
    // Reference | candidate | difference (×4, red on the dimmed reference), side by side.
    QImage picture;
};

inline int channelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

inline ImageDifference compareImages(const QImage& referenceImage, const QImage& candidateImage) {
    QImage reference = referenceImage.convertToFormat(QImage::Format_ARGB32);
    QImage candidate = candidateImage.convertToFormat(QImage::Format_ARGB32);
    // Compared pixel for pixel, whatever screen scale the pictures were drawn for.
    reference.setDevicePixelRatio(1);
    candidate.setDevicePixelRatio(1);
    const int w = reference.width(), h = reference.height();
    ImageDifference result;
    QImage diff(w, h, QImage::Format_ARGB32);
    double edgeSum = 0;
    for (int y = 0; y < h; ++y) {
        const auto* ref = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        const auto* cand = reinterpret_cast<const QRgb*>(candidate.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(diff.scanLine(y));
        for (int x = 0; x < w; ++x) {
            bool edge = false;
            for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1) && !edge; ++ny) {
                const auto* row = reinterpret_cast<const QRgb*>(reference.constScanLine(ny));
                for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1) && !edge; ++nx)
                    edge = row[nx] != ref[x];
            }
            const int d = channelDifference(ref[x], cand[x]);
            if (edge) {
                ++result.edgePixels;
                edgeSum += d;
                result.maxOnEdges = std::max(result.maxOnEdges, d);
            } else {
                result.maxOffEdges = std::max(result.maxOffEdges, d);
            }
            if (d > 0)
                ++result.differingPixels;
            const int grey = qGray(ref[x]) / 4;
            out[x] = d > 0 ? qRgb(std::min(255, 64 + d * 4), grey, grey) : qRgb(grey, grey, grey);
        }
    }
    result.meanOnEdges = result.edgePixels > 0 ? edgeSum / result.edgePixels : 0;
    result.picture = QImage(3 * w, h, QImage::Format_ARGB32);
    result.picture.fill(Qt::white);
    QPainter painter(&result.picture);
    painter.drawImage(0, 0, reference);
    painter.drawImage(w, 0, candidate);
    painter.drawImage(2 * w, 0, diff);
    return result;
}
