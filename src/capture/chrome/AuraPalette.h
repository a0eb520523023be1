#pragma once

#include <QColor>
#include <QList>

// The warm accent colours of the intelligent-capture effects. In both lists the last colour equals
// the first, so a conic gradient through them closes without a seam.
const QList<QColor>& auraAccentColors();
const QList<QColor>& auraBorderColors();

// A premultiplied colour per angle step (1024 steps around the circle) through auraBorderColors().
const QList<quint32>& auraBorderColorRing();

// Blurs an 8-bit alpha image in place with three box passes that approximate a Gaussian of the given
// radius (the radius a drawing shadow or blur filter is given in).
void auraBlurAlpha(class QImage& image, double radius);
