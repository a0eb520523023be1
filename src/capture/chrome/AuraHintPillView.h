#pragma once

#include <QImage>
#include <QWidget>

// A small white pill with a hint that follows the pointer, flipping left or up near the edges of the
// area. Passive: clicks go through. The widget is larger than the pill by a margin for its glow.
class AuraHintPillView : public QWidget {
    Q_OBJECT
public:
    static constexpr int glowMargin = 12;
    static constexpr double pillHeight = 30;

    explicit AuraHintPillView(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    QSizeF pillSize() const { return pillSize_; }
    // The pill's rectangle in the parent's coordinates.
    QRectF pillGeometry() const;
    // The pill's top-left corner for a pointer and an area (y growing down): lower right of the pointer,
    // left of it near the area's right edge, above it near the bottom edge.
    static QPointF pillOrigin(const QPointF& pointer, const QRectF& area, const QSizeF& pill);

    using QWidget::move;
    void move(const QPointF& pointer, const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QSizeF pillSize_;
    QImage glow_;
};
