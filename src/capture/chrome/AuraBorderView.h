#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <vector>

class QTimer;

// A glowing gradient outline that turns slowly around a rectangle: a blurred glow that breathes and a
// sharp outline turning the other way. Passive: every click goes through to the widget below. The
// blur is computed once per size and glow width; each frame only recolours it through the turning
// gradient, so an idle border costs little.
class AuraBorderView : public QWidget {
    Q_OBJECT
public:
    static constexpr double margin = 40; // room for the glow around the rectangle
    static constexpr int frameIntervalMs = 33;

    // The animated values of one moment.
    struct Frame {
        double glowAngle = 0;     // degrees, clockwise turn of the glow gradient
        double strokeAngle = 0;   // degrees, counter-clockwise turn of the outline gradient
        double glowOpacity = 0.4; // the glow container's opacity (0.4 at rest, 0.6 at a pulse's peak)
        double breathe = 1;       // the glow's own opacity, 0.6…1
        double glowLineWidth = 0; // the glow outline's width
    };

    AuraBorderView(double cornerRadius, double glowWidth, double strokeWidth, double blurRadius,
                   QWidget* parent = nullptr);
    ~AuraBorderView() override;

    // Places the border around a rectangle given in the parent's coordinates.
    void updateRect(const QRectF& rect);
    // One-shot emphasis when a selection is made.
    void pulse();

    double cornerRadius() const { return cornerRadius_; }
    double glowWidth() const { return glowWidth_; }
    double strokeWidth() const { return strokeWidth_; }
    // The outline's radius: the wanted radius, at most half the rectangle's width and height.
    double effectiveRadius() const;
    // The rectangle in the view's own coordinates.
    QRectF innerRect() const;
    bool isAnimating() const;
    bool hasStrokeAnimation() const { return animated_ && strokeWidth_ > 0; }

    // The values at a time since creation (and since the last pulse, negative for none).
    Frame frameAt(double seconds, double secondsSincePulse = -1) const;
    // Draws one frame into a painter set up in the view's coordinates.
    void renderFrame(class QPainter& painter, const Frame& frame);
    // The strips around the rectangle that the glow can touch; each frame repaints only these.
    QRegion glowRegion() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Tile {
        QRect rect;
        std::vector<quint16> angle; // angle step (0…1023) of each pixel seen from the centre
        std::vector<QImage> masks;  // blurred glow outline per width level
        QImage out;
    };
    void tick();
    void rebuildTiles() const;
    std::vector<Tile>& tiles() const; // built for the current size
    const QImage& tileMask(Tile& tile, int level);
    int widthLevel(double lineWidth) const;
    double levelWidth(int level) const;

    double cornerRadius_;
    double glowWidth_;
    double strokeWidth_;
    double blurRadius_;
    bool animated_;
    QElapsedTimer clock_;
    QElapsedTimer pulseClock_;
    bool pulsing_ = false;
    QTimer* timer_;
    mutable std::vector<Tile> tiles_;
    mutable QSize builtSize_;
};
