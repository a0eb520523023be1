/*
 * Paints one size option as a bar, a letter, a translucent square or a disc, chosen by the glyph's
 * kind. The setters store the glyph and its colour separately and each schedules a repaint, so
 * either can change without the other.
 */
#include "capture/chrome/SizeOptionButton.h"

#include "annotation/AnnotationStyle.h"
#include "platform/Appearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
QColor firstPaletteColor() {
    const auto& palette = AnnotationStyle::palette();
    return palette.isEmpty() ? Appearance::color(SystemColor::red, false) : palette.first();
}
} // namespace

SizeOptionButton::SizeOptionButton(int index, QWidget* parent)
    : BarOptionButton(26, 26, parent), index_(index), glyphColor_(firstPaletteColor()) {}

void SizeOptionButton::setGlyph(const Glyph& glyph) {
    glyph_ = glyph;
    update();
}

void SizeOptionButton::setGlyphColor(const QColor& color) {
    glyphColor_ = color;
    update();
}

void SizeOptionButton::drawGlyph(QPainter& painter) {
    const QPointF c = QRectF(rect()).center();
    // The unit depends on the kind: bar thickness, font size, opacity from 0 to 1, or disc
    // diameter.
    const double v = glyph_.size;
    // Keeps the painter's earlier pen from outlining the disc; the letter sets its own pen, since
    // text is drawn with it.
    painter.setPen(Qt::NoPen);
    switch (glyph_.kind) {
    case Glyph::Kind::line: {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(c.x() - 7, c.y() - v / 2, 14, v), v / 2, v / 2);
        painter.fillPath(bar, glyphColor_);
        break;
    }
    case Glyph::Kind::letter: {
        const QFont font = Appearance::systemFont(v, QFont::Bold);
        const QRectF box(c.x() - 10, c.y() - 10, 20, 20);
        painter.setFont(font);
        painter.setPen(glyphColor_);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case Glyph::Kind::opacity: {
        QPainterPath square;
        square.addRoundedRect(QRectF(c.x() - 7, c.y() - 7, 14, 14), 3.5, 3.5);
        // Clamped because fromRgbF expects 0 to 1: a size left at the default 2 paints fully
        // opaque. This kind ignores glyphColor_.
        painter.fillPath(square, QColor::fromRgbF(0.12f, 0.12f, 0.12f, float(qBound(0.0, v, 1.0))));
        painter.strokePath(square, QPen(QColor::fromRgbF(0, 0, 0, 0.25f), 0.75));
        break;
    }
    case Glyph::Kind::badge:
        painter.setBrush(glyphColor_);
        painter.drawEllipse(c, v / 2, v / 2);
        break;
    }
}
