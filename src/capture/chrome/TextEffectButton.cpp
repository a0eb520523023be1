#include "capture/chrome/TextEffectButton.h"

#include "annotation/AnnotationStyle.h"
#include "platform/Appearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

// The letter's outline as a path whose measured box is centred on c.
QPainterPath centredLetter(const QFont& font, const QPointF& c) {
    QPainterPath path;
    path.addText(0, 0, font, QStringLiteral("A"));
    const QRectF box = path.boundingRect();
    path.translate(c.x() - box.center().x(), c.y() - box.center().y());
    return path;
}

} // namespace

TextEffectButton::TextEffectButton(TextEffect effect, QWidget* parent)
    : BarOptionButton(30, 26, parent), effect_(effect) {
    const auto& palette = AnnotationStyle::palette();
    textColor = palette.isEmpty() ? Appearance::color(SystemColor::red, false) : palette.first();
    setToolTip(toolTipFor(effect));
    setAccessibleName(toolTipFor(effect));
}

QString TextEffectButton::toolTipFor(TextEffect effect) {
    switch (effect) {
    case TextEffect::plain:
        return QStringLiteral("Plain text");
    case TextEffect::background:
        return QStringLiteral("Text background");
    case TextEffect::outline:
        return QStringLiteral("Text outline");
    }
    return {};
}

void TextEffectButton::drawGlyph(QPainter& painter) {
    const QPointF c = QRectF(rect()).center();
    const QFont big = Appearance::systemFont(14, QFont::Black);
    painter.setPen(Qt::NoPen);
    switch (effect_) {
    case TextEffect::plain:
        painter.fillPath(centredLetter(big, c), textColor);
        break;
    case TextEffect::background: {
        QPainterPath chip;
        chip.addRoundedRect(QRectF(c.x() - 10, c.y() - 8.5, 20, 17), 4, 4);
        painter.fillPath(chip, backgroundPreviewColor);
        painter.strokePath(chip, QPen(QColor::fromRgbF(0, 0, 0, 0.18f), 0.75));
        painter.fillPath(centredLetter(Appearance::systemFont(12, QFont::Black), c), textColor);
        break;
    }
    case TextEffect::outline: {
        const QPainterPath letter = centredLetter(big, c);
        // A faint dark halo keeps a white outline visible on the light bar, then the letter with its
        // outline on top (outline widths as a share of the font size, like the text items draw them).
        QPen halo(QColor::fromRgbF(0, 0, 0, 0.35f), 14 * 0.28);
        halo.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(letter, halo);
        QPen outline(strokePreviewColor, 14 * 0.16);
        outline.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(letter, outline);
        painter.fillPath(letter, textColor);
        break;
    }
    }
}
