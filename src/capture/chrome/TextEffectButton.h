#pragma once

#include "capture/chrome/BarOptionButton.h"
#include "capture/chrome/TextEffect.h"

#include <QColor>

// A letter A previewing one text effect in the current text, background and outline colours.
class TextEffectButton : public BarOptionButton {
    Q_OBJECT
public:
    explicit TextEffectButton(TextEffect effect, QWidget* parent = nullptr);

    TextEffect effect() const { return effect_; }
    QColor textColor;
    QColor backgroundPreviewColor = Qt::white;
    QColor strokePreviewColor = Qt::white;

    static QString toolTipFor(TextEffect effect);

protected:
    void drawGlyph(QPainter& painter) override;

private:
    TextEffect effect_;
};
