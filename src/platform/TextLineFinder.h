#pragma once

#include <QImage>
#include <QList>
#include <QRect>

// Finds the lines of text of a screenshot without reading them: letters are where the brightness
// changes sharply over short distances, on the flat backgrounds interfaces are made of. Long straight
// edges (panel borders, rules, button frames) are set aside, the rest is joined into words and lines,
// and the lines are ordered block by block. Takes milliseconds for a full screen.
namespace TextLineFinder {
// Line rectangles of a Format_Grayscale8 image, in reading order.
QList<QRect> find(const QImage& gray);
} // namespace TextLineFinder
