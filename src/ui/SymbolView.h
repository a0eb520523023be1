#pragma once

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QWidget>

// One tinted symbol of the icon set, centred in the view; the image is redrawn for the current
// appearance and screen scale. An empty symbol name (or an unknown one with allowFallback off) shows
// nothing.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbol, qreal pointSize, SymbolWeight weight, DynamicColor tint,
               QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setTint(const DynamicColor& tint);
    DynamicColor tint() const { return tint_; }
    void setPointSize(qreal pointSize, SymbolWeight weight);
    // Side of the drawn symbol in pixels; by default the point size's symbol side.
    void setIconSide(qreal side);
    // When off, a name the icon set does not know draws nothing instead of the fallback.
    void setAllowFallback(bool allow) { allowFallback_ = allow; update(); }
    bool hasImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal pointSize_;
    SymbolWeight weight_;
    DynamicColor tint_;
    qreal side_ = 0;
    bool allowFallback_ = false;
};
