/*
 * Paints a turning, breathing colour glow and an optional stroke around a rectangle, in a widget
 * that is larger by a margin on each side. The glow is held as strips along the edges, each with a
 * gradient angle per pixel and blurred masks for a few line widths, so a frame needs only table
 * lookups and multiplies. The timer drives tick(), which asks for a repaint of the strips;
 * paintEvent() turns the clocks into a Frame through frameAt() and renderFrame() draws it. Strips
 * are rebuilt lazily after a size change, and a plain move keeps them.
 */
#include "capture/chrome/AuraBorderView.h"

#include "capture/chrome/AuraPalette.h"
#include "platform/Appearance.h"

#include <QConicalGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtMath>
#include <cmath>

namespace {

constexpr int kWidthLevels = 6; // glow widths from 1× to 1.3× in equal steps
// Must be a power of two: masking with kAngleSteps - 1 then wraps any step, negative ones too,
// into the table's range.
constexpr int kAngleSteps = 1024;

double easeInOut(double t) {
    return t * t * (3 - 2 * t);
}

// A repeating, auto-reversing animation's progress (0…1…0) with ease-in-ease-out.
double breathing(double seconds, double duration) {
    // A full cycle takes twice the duration: with duration 2, second 3 is phase 1.5, which folds
    // back to 0.5.
    const double phase = std::fmod(seconds, 2 * duration) / duration;
    return easeInOut(phase <= 1 ? phase : 2 - phase);
}

// Linear key-frame interpolation through (time, value) pairs.
double keyframes(double t, std::initializer_list<std::pair<double, double>> frames) {
    // Frames must be in rising time order. Times before the first frame give its value, times
    // after the last hold the last value, and an empty list gives 0.
    const std::pair<double, double>* previous = nullptr;
    for (const auto& frame : frames) {
        if (t <= frame.first) {
            if (!previous)
                return frame.second;
            const double f = (t - previous->first) / (frame.first - previous->first);
            return previous->second + (frame.second - previous->second) * f;
        }
        previous = &frame;
    }
    return previous ? previous->second : 0;
}

// atan2 to within 2e-5 radians, a small fraction of one of the gradient's angle steps, at a fraction
// of the library's cost: the strips around a whole screen hold half a million pixels.
double quickAtan2(double y, double x) {
    const double ax = std::abs(x);
    const double ay = std::abs(y);
    const double larger = std::max(ax, ay);
    const double a = larger > 0 ? std::min(ax, ay) / larger : 0;
    const double s = a * a;
    // The polynomial covers only ratios from 0 to 1, that is 0 to 45 degrees. The folds below
    // restore the rest and must keep their order: swapped axes, then negative x, then negative y.
    // For y = 1, x = -1 the result goes from π/4 to 3π/4.
    double r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
    if (ay > ax)
        r = M_PI_2 - r;
    if (x < 0)
        r = M_PI - r;
    return y < 0 ? -r : r;
}

} // namespace

AuraBorderView::AuraBorderView(double cornerRadius, double glowWidth, double strokeWidth, double blurRadius,
                               QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), glowWidth_(glowWidth), strokeWidth_(strokeWidth),
      blurRadius_(blurRadius), animated_(!Appearance::reduceMotion()), timer_(new QTimer(this)) {
    // Clicks pass through to whatever lies beneath the border.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    clock_.start();
    timer_->setInterval(frameIntervalMs);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &AuraBorderView::tick);
    // With reduced motion the timer stays off at first. The choice is fixed here, while pulse()
    // asks for the setting again.
    if (animated_)
        timer_->start();
}

AuraBorderView::~AuraBorderView() = default;

bool AuraBorderView::isAnimating() const {
    return timer_->isActive();
}

QRectF AuraBorderView::innerRect() const {
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

// A corner cannot exceed half the shorter side: a 100 by 20 rectangle with radius 16 gets 10. The
// lower limit covers a widget smaller than its two margins.
double AuraBorderView::effectiveRadius() const {
    const QRectF r = innerRect();
    return std::max(0.0, std::min({cornerRadius_, r.width() / 2, r.height() / 2}));
}

// Rounding goes outward to whole pixels, so a fractional rectangle loses no edge.
void AuraBorderView::updateRect(const QRectF& rect) {
    // The strips are rebuilt when next painted or asked for: a drag moves the rectangle many times
    // between two frames, and only the last place is ever drawn.
    setGeometry(rect.adjusted(-margin, -margin, margin, margin).toAlignedRect());
}

// Size alone decides whether the cache holds, since angles and masks use widget coordinates.
// References into it are valid only until the next rebuild.
std::vector<AuraBorderView::Tile>& AuraBorderView::tiles() const {
    if (builtSize_ != size())
        rebuildTiles();
    return tiles_;
}

// Calling this during a pulse starts it again from the beginning. If the timer was idle, tick()
// stops it once the pulse is over.
void AuraBorderView::pulse() {
    if (Appearance::reduceMotion())
        return;
    pulsing_ = true;
    pulseClock_.start();
    if (!timer_->isActive())
        timer_->start();
}

// A negative secondsSincePulse means that no pulse is running.
AuraBorderView::Frame AuraBorderView::frameAt(double seconds, double secondsSincePulse) const {
    Frame frame;
    frame.glowLineWidth = glowWidth_;
    if (animated_) {
        // The glow turns once in 7 seconds, so 3.5 seconds gives 180 degrees; the stroke runs the
        // other way, once in 4.5 seconds.
        frame.glowAngle = std::fmod(seconds / 7.0, 1.0) * 360.0;
        frame.strokeAngle = strokeWidth_ > 0 ? -std::fmod(seconds / 4.5, 1.0) * 360.0 : 0;
        frame.breathe = 0.6 + 0.4 * breathing(seconds, 2.4);
        frame.glowLineWidth = glowWidth_ * (1 + 0.25 * breathing(seconds, 3.1));
    }
    if (secondsSincePulse >= 0 && secondsSincePulse < 0.9) {
        // While the pulse runs it takes over the glow's opacity and width, as a one-shot emphasis.
        const double t = secondsSincePulse / 0.9;
        frame.glowOpacity = keyframes(easeInOut(t), {{0, 0.4}, {0.35, 0.6}, {1, 0.4}});
        // Easing out brings the width to its peak at about 0.15 s, before the opacity peaks at
        // about 0.36 s. Both end at their starting values.
        const double eased = 1 - (1 - t) * (1 - t);
        frame.glowLineWidth = glowWidth_ * keyframes(eased, {{0, 1}, {0.3, 1.3}, {1, 1}});
    }
    return frame;
}

void AuraBorderView::tick() {
    if (pulsing_ && pulseClock_.elapsed() > 900)
        pulsing_ = false;
    if (!animated_ && !pulsing_)
        timer_->stop();
    // Also requested on the tick that stops the timer, so the last pulse frame is replaced by the
    // resting look.
    update(glowRegion());
}

// Leaves the hollow middle out of the repaint.
QRegion AuraBorderView::glowRegion() const {
    QRegion region;
    for (const Tile& tile : tiles())
        region += tile.rect;
    return region;
}

int AuraBorderView::widthLevel(double lineWidth) const {
    // Maps 1× to 1.3× onto the levels: 1.12× gives 0.4, and 0.4 × 5 is level 2, which levelWidth()
    // turns back into 1.12×.
    const double f = glowWidth_ > 0 ? (lineWidth / glowWidth_ - 1) / 0.3 : 0;
    return std::clamp(int(std::lround(f * (kWidthLevels - 1))), 0, kWidthLevels - 1);
}

double AuraBorderView::levelWidth(int level) const {
    return glowWidth_ * (1 + 0.3 * level / (kWidthLevels - 1));
}

void AuraBorderView::rebuildTiles() const {
    tiles_.clear();
    // Recorded before the early return, so a size with nothing to draw is not rebuilt on each
    // call.
    builtSize_ = size();
    const QRectF r = innerRect();
    if (r.width() <= 0 || r.height() <= 0 || glowWidth_ <= 0)
        return;
    // How far the blurred glow reaches on either side of the rectangle's edge.
    // The blur is a Gaussian of sigma = radius / 2; three sigmas hold all but a trace of it.
    const double reach = glowWidth_ / 3 + glowWidth_ * 1.3 / 2 + 1.5 * blurRadius_ + 2;
    // The reach for glow width 12 and blur 8 is 4 + 7.8 + 12 + 2 = 25.8 pixels. It is sized for
    // the widest level, so one set of strips serves them all.
    const QRect outer = r.adjusted(-reach, -reach, reach, reach).toAlignedRect() & rect();
    const QRect inner = r.adjusted(reach, reach, -reach, -reach).toAlignedRect();
    QList<QRect> strips;
    // Too small to leave a hole in the middle, so one tile covers everything.
    if (inner.width() <= 0 || inner.height() <= 0) {
        strips.append(outer);
    } else {
        // Top and bottom take the full width and the sides fill only the height between them. An
        // overlap would blend the glow twice. QRect's bottom() and right() are inclusive, hence
        // the + 1 below.
        strips.append(QRect(outer.left(), outer.top(), outer.width(), inner.top() - outer.top()));
        strips.append(QRect(outer.left(), inner.bottom() + 1, outer.width(), outer.bottom() - inner.bottom()));
        strips.append(QRect(outer.left(), inner.top(), inner.left() - outer.left(), inner.height()));
        strips.append(QRect(inner.right() + 1, inner.top(), outer.right() - inner.right(), inner.height()));
    }
    const QPointF centre = QRectF(rect()).center();
    for (const QRect& strip : strips) {
        if (strip.isEmpty())
            continue;
        Tile tile;
        tile.rect = strip;
        tile.angle.resize(size_t(strip.width()) * size_t(strip.height()));
        for (int y = 0; y < strip.height(); ++y) {
            for (int x = 0; x < strip.width(); ++x) {
                const double dx = strip.left() + x + 0.5 - centre.x();
                const double dy = strip.top() + y + 0.5 - centre.y();
                // Shifts -π…π to 0…1 turns, measured at the pixel's centre. Straight right becomes
                // step 512; straight left reaches 1024, which the mask wraps to 0.
                const double turns = (quickAtan2(dy, dx) + M_PI) / (2 * M_PI);
                tile.angle[size_t(y) * size_t(strip.width()) + size_t(x)] =
                    quint16(int(turns * kAngleSteps) & (kAngleSteps - 1));
            }
        }
        // The masks start out null, and tileMask() draws each when its width level first comes up.
        tile.masks.resize(kWidthLevels);
        tile.out = QImage(strip.size(), QImage::Format_ARGB32_Premultiplied);
        tiles_.push_back(std::move(tile));
    }
}

// The costly blur runs once per strip and level; later frames reuse the result until the strips
// are rebuilt.
const QImage& AuraBorderView::tileMask(Tile& tile, int level) {
    QImage& mask = tile.masks[size_t(level)];
    if (!mask.isNull())
        return mask;
    // Drawn with room for the blur to spread, blurred once, then cut to the strip.
    const int pad = int(std::ceil(2 * blurRadius_)) + 2;
    const QRect drawn = tile.rect.adjusted(-pad, -pad, pad, pad);
    QImage canvas(drawn.size(), QImage::Format_Alpha8);
    canvas.fill(0);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        // The outline stays in widget coordinates, so neighbouring strips blur the same shape and
        // meet without a seam.
        p.translate(-drawn.topLeft());
        // The glow's line is centred a third of its width outside the edge. The corner radius
        // grows by the same amount to keep the curves parallel.
        const double grow = glowWidth_ / 3;
        QPainterPath outline;
        outline.addRoundedRect(innerRect().adjusted(-grow, -grow, grow, grow), effectiveRadius() + grow,
                               effectiveRadius() + grow);
        p.strokePath(outline, QPen(Qt::black, levelWidth(level)));
    }
    auraBlurAlpha(canvas, blurRadius_);
    mask = canvas.copy(QRect(QPoint(pad, pad), tile.rect.size()));
    return mask;
}

void AuraBorderView::renderFrame(QPainter& painter, const Frame& frame) {
    const auto& ring = auraBorderColorRing();
    const int level = widthLevel(frame.glowLineWidth);
    // Opacity is scaled to 256 so that a shift by 8 undoes it: 0.4 at full breath gives 102, and a
    // mask value of 255 then becomes alpha 101.
    const int opacity = std::clamp(int(std::lround(frame.glowOpacity * frame.breathe * 256)), 0, 256);
    // 90 degrees is 256 steps. Subtracting it from a smaller pixel angle goes negative and wraps:
    // 10 - 20 becomes 1014.
    const int turn = int(std::lround(frame.glowAngle / 360.0 * kAngleSteps));
    const QRect clip = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : rect();
    for (Tile& tile : tiles()) {
        if (!tile.rect.intersects(clip))
            continue;
        const QImage& mask = tileMask(tile, level);
        const int w = tile.rect.width();
        for (int y = 0; y < tile.rect.height(); ++y) {
            const uchar* m = mask.constScanLine(y);
            const quint16* a = tile.angle.data() + size_t(y) * size_t(w);
            auto* out = reinterpret_cast<QRgb*>(tile.out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int alpha = (m[x] * opacity) >> 8;
                if (alpha == 0) {
                    // The image still holds the previous frame, so empty pixels must be
                    // overwritten, not skipped.
                    out[x] = 0;
                    continue;
                }
                // Turning the gradient clockwise moves each colour to a larger angle.
                const QRgb c = ring[(a[x] - turn) & (kAngleSteps - 1)];
                // Premultiply the red/blue and green channels in two multiplies.
                const quint32 rb = (((c & 0xff00ffu) * quint32(alpha)) >> 8) & 0xff00ffu;
                const quint32 g = (((c & 0x00ff00u) * quint32(alpha)) >> 8) & 0x00ff00u;
                // Scaling by alpha and shifting by 8 keeps each colour channel at or below alpha,
                // as the premultiplied format requires.
                out[x] = (quint32(alpha) << 24) | rb | g;
            }
        }
        painter.drawImage(tile.rect.topLeft(), tile.out);
    }

    if (strokeWidth_ > 0) {
        // Qt measures conical angles counter-clockwise, so subtracting makes positive stroke
        // angles turn clockwise. The 90 puts the first colour at the top.
        QConicalGradient gradient(QRectF(rect()).center(), 90 - frame.strokeAngle);
        const auto& colors = auraBorderColors();
        // Stops are spread evenly from 0 to 1: five colours would fall at 0, 0.25, 0.5, 0.75 and
        // 1.
        for (int i = 0; i < colors.size(); ++i)
            gradient.setColorAt(double(i) / (colors.size() - 1), colors[i]);
        QPainterPath outline;
        outline.addRoundedRect(innerRect(), effectiveRadius(), effectiveRadius());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(outline, QPen(QBrush(gradient), strokeWidth_));
    }
}

void AuraBorderView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const double seconds = clock_.elapsed() / 1000.0;
    // frameAt() has its own limit of 0.9 seconds, so a late tick does not prolong the pulse.
    const double sincePulse = pulsing_ ? pulseClock_.elapsed() / 1000.0 : -1;
    renderFrame(painter, frameAt(seconds, sincePulse));
}
