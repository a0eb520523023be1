/*
 * Turns the geometry of a selected item into draggable handles and turns a drag on one of them
 * into a reshaped copy of the item. Drawing and hit testing both read positions(), so what is seen
 * and what can be grabbed agree. resize() branches by kind: line and arrow ends move freely, text
 * changes its font size, pen strokes have their points rescaled, and the other resizable kinds get
 * a new box with or without a locked aspect ratio. The functions keep no state between calls and
 * leave the item passed in unchanged. Since y grows upwards, a "top" handle works on the largest y
 * throughout.
 */
#include "annotation/AnnotationHandles.h"

#include "annotation/AnnotationPainter.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

using Kind = AnnotationGeometry::Kind;
using H = AnnotationHandle;

// Holds a box as four independent edges, so that a drag can move one edge while the opposite one
// stays exactly where it was.
struct Edges {
    double minX, minY, maxX, maxY;
    QRectF rect() const { return QRectF(minX, minY, maxX - minX, maxY - minY); }
};

// Lists the handles clockwise from the top left as seen with y growing upwards. For a box at (10,
// 20) of 100 × 50, topLeft lies at (10, 70) and bottom at (60, 20).
QList<QPair<H, QPointF>> boxHandles(const QRectF& r) {
    const double minX = r.x(), minY = r.y(), maxX = r.x() + r.width(), maxY = r.y() + r.height();
    const double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    return {{H::topLeft, {minX, maxY}},    {H::top, {midX, maxY}},         {H::topRight, {maxX, maxY}},
            {H::right, {maxX, midY}},      {H::bottomRight, {maxX, minY}}, {H::bottom, {midX, minY}},
            {H::bottomLeft, {minX, minY}}, {H::left, {minX, midY}}};
}

// Corner signs: +1 where the handle's own edge lies on the larger side of that axis.
std::pair<double, double> cornerSigns(H handle) {
    switch (handle) {
    case H::topLeft:
        return {-1, 1};
    case H::topRight:
        return {1, 1};
    case H::bottomRight:
        return {1, -1};
    case H::bottomLeft:
        return {-1, -1};
    default:
        return {0, 0};
    }
}

bool isCorner(H handle) {
    return handle == H::topLeft || handle == H::topRight || handle == H::bottomRight || handle == H::bottomLeft;
}

// Places a w × h box against the side or corner opposite `handle` of the old box.
QRectF anchoredOpposite(H handle, const QRectF& old, double w, double h) {
    // A corner handle pins the opposite corner; a side handle pins the opposite side and keeps the
    // box centred on the other axis. With an old box (0, 0, 100, 50), topLeft and a new size of 60
    // × 30 give (40, 0, 60, 30), while right and 200 × 100 give (0, -25, 200, 100).
    const double minX = old.x(), minY = old.y(), maxX = old.x() + old.width(), maxY = old.y() + old.height();
    const double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    switch (handle) {
    case H::topLeft:
        return QRectF(maxX - w, minY, w, h);
    case H::top:
        return QRectF(midX - w / 2, minY, w, h);
    case H::topRight:
        return QRectF(minX, minY, w, h);
    case H::right:
        return QRectF(minX, midY - h / 2, w, h);
    case H::bottomRight:
        return QRectF(minX, maxY - h, w, h);
    case H::bottom:
        return QRectF(midX - w / 2, maxY - h, w, h);
    case H::bottomLeft:
        return QRectF(maxX - w, maxY - h, w, h);
    case H::left:
        return QRectF(maxX - w, midY - h / 2, w, h);
    default:
        return old;
    }
}

// Moves just the edges that belong to the handle, so width and height change independently. The
// two line-end handles leave the box as it is.
QRectF freeEdges(H handle, const QRectF& box, double dx, double dy) {
    Edges e{box.x(), box.y(), box.x() + box.width(), box.y() + box.height()};
    switch (handle) {
    case H::topLeft:
        e.minX += dx;
        e.maxY += dy;
        break;
    case H::top:
        e.maxY += dy;
        break;
    case H::topRight:
        e.maxX += dx;
        e.maxY += dy;
        break;
    case H::right:
        e.maxX += dx;
        break;
    case H::bottomRight:
        e.maxX += dx;
        e.minY += dy;
        break;
    case H::bottom:
        e.minY += dy;
        break;
    case H::bottomLeft:
        e.minX += dx;
        e.minY += dy;
        break;
    case H::left:
        e.minX += dx;
        break;
    default:
        return box;
    }
    const double m = AnnotationHandles::kMinimumSize;
    // The dragged edge is the one pushed back, so the anchored edge never moves and the box can't
    // turn inside out. With x from 0 to 100 and left dragged by 150, minX becomes 150 and is then
    // set to 96, leaving a width of 4.
    if (e.maxX - e.minX < m) {
        if (handle == H::topLeft || handle == H::bottomLeft || handle == H::left)
            e.minX = e.maxX - m;
        else
            e.maxX = e.minX + m;
    }
    // This also runs when only the width is dragged: a box flatter than the minimum then grows
    // upwards from its lower edge.
    if (e.maxY - e.minY < m) {
        if (handle == H::bottomRight || handle == H::bottom || handle == H::bottomLeft)
            e.minY = e.maxY - m;
        else
            e.maxY = e.minY + m;
    }
    return e.rect();
}

// A text frame can't be stretched by itself, so the drag is turned into a scale factor for the
// font size and the frame is measured again from the text. The resulting frame therefore follows
// the drag only roughly. A frame without width or height gives no scale to work with, and the item
// comes back unchanged.
AnnotationItem resizeText(const AnnotationItem& item, H handle, double dx, double dy) {
    const QRectF frame = annotationStandardized(item.geometry.rect());
    const double W = frame.width(), Ht = frame.height();
    if (W <= 0 || Ht <= 0)
        return item;
    // The relative growth: 0 keeps the size and 0.5 adds half. Left and bottom negate the delta
    // because dragging them outwards is a move towards smaller coordinates.
    double s = 0;
    switch (handle) {
    case H::right:
        s = dx / W;
        break;
    case H::left:
        s = -dx / W;
        break;
    case H::top:
        s = dy / Ht;
        break;
    case H::bottom:
        s = -dy / Ht;
        break;
    default: {
        const auto [sx, sy] = cornerSigns(handle);
        // Projects the drag onto the frame's diagonal, so that a corner follows the pointer along
        // both axes at once. For a 100 × 50 frame, topRight dragged by (100, 50) gives (10000 +
        // 2500) / 12500 = 1, which doubles the font size.
        s = (W * (dx * sx) + Ht * (dy * sy)) / (W * W + Ht * Ht);
        break;
    }
    }
    const double F = item.fontSize > 0 ? item.fontSize : 16;
    // The factor stops at 0.2, as a drag past the opposite edge would otherwise make it zero or
    // negative. The size is then held between 10 and 120 points; 16 points with a growth of 0.5
    // asks for 24.
    double size = annotationRound(F * std::max(1 + s, 0.2));
    if (size <= 10)
        size = 10;
    else if (size > 120)
        size = 120;
    // Measured with the limited size rather than the requested one, so the frame fits the text
    // that will be drawn even when the drag went beyond the limits.
    const QSizeF measured = measureAnnotationText(item.geometry.text(), annotationBoldFont(size), false);
    const double w = std::max(std::ceil(measured.width()) + 8, 20.0), h = std::ceil(measured.height()) + 4;
    AnnotationItem result = item.withGeometry(item.geometry.withRect(anchoredOpposite(handle, frame, w, h)));
    result.fontSize = size;
    return result;
}

// Treats the stroke's bounding box like any other box and carries the points along with it. The
// stroke width isn't scaled.
AnnotationItem resizePen(const AnnotationItem& item, H handle, double dx, double dy) {
    const QList<QPointF>& points = item.geometry.points();
    if (points.isEmpty())
        return item;
    const QRectF old = item.bounds();
    const QRectF box = freeEdges(handle, old, dx, dy);
    QList<QPointF> moved;
    moved.reserve(points.size());
    for (const QPointF& p : points) {
        // Each point is expressed as a fraction of the old box and placed at the same fraction of
        // the new one. With x from 10 to 110 stretched to 10 to 210, a point at 60 has u = 0.5 and
        // lands at 110. A perfectly straight horizontal or vertical stroke has no extent on one
        // axis; the fraction is then 0 to avoid dividing by zero, and the stroke stays straight.
        const double u = old.width() > 0 ? (p.x() - old.x()) / old.width() : 0;
        const double v = old.height() > 0 ? (p.y() - old.y()) / old.height() : 0;
        moved.append(QPointF(box.x() + u * box.width(), box.y() + v * box.height()));
    }
    return item.withGeometry(AnnotationGeometry::pen(moved));
}

} // namespace

QColor AnnotationHandles::selectionColor() {
    static const QColor color = QColor::fromRgbF(0.f, 0.48f, 1.f, 1.f);
    return color;
}

const QList<AnnotationHandle>& allAnnotationHandles() {
    static const QList<AnnotationHandle> all{H::startPoint, H::endPoint,    H::topLeft, H::top,        H::topRight,
                                             H::right,      H::bottomRight, H::bottom,  H::bottomLeft, H::left};
    return all;
}

// The order of the list matters to handleAt, which lets the later of two equally near handles win.
// On a line of zero length the end point is therefore the one grabbed. Counters have no handles,
// and neither has a pen stroke without points.
QList<QPair<H, QPointF>> AnnotationHandles::positions(const AnnotationItem& item) {
    switch (item.geometry.kind()) {
    case Kind::line:
    case Kind::arrow:
        return {{H::startPoint, item.geometry.start()}, {H::endPoint, item.geometry.end()}};
    case Kind::counter:
        return {};
    case Kind::pen:
        if (item.geometry.points().isEmpty())
            return {};
        return boxHandles(item.bounds());
    default:
        return boxHandles(item.bounds());
    }
}

// Same content as positions(), for lookup by handle; the hash doesn't preserve the order.
QHash<H, QPointF> AnnotationHandles::positionTable(const AnnotationItem& item) {
    QHash<H, QPointF> table;
    for (const auto& [handle, point] : positions(item))
        table.insert(handle, point);
    return table;
}

std::optional<H> AnnotationHandles::handleAt(const QPointF& point, const AnnotationItem& item, double tolerance) {
    std::optional<H> best;
    // Starting at the tolerance makes it the outer limit as well as the value to beat, so a handle
    // at exactly that distance still counts.
    double bestDistance = tolerance;
    for (const auto& [handle, position] : positions(item)) {
        const double distance = std::hypot(point.x() - position.x(), point.y() - position.y());
        if (distance <= bestDistance) {
            best = handle;
            bestDistance = distance;
        }
    }
    return best;
}

// Scales the box with its width to height ratio kept. Both sides of the box must be positive, as
// the ratio and the corner factor divide by them; resize() checks this before calling.
QRectF AnnotationHandles::aspectLockedRect(H handle, const QRectF& box, double dx, double dy, double m) {
    const double W = box.width(), Hh = box.height();
    const double r = W / Hh;
    // The smallest width and height that keep the ratio with neither side below m. With m = 4 and
    // a ratio of 2 they are 8 and 4; with a ratio of 0.5 they are 4 and 8.
    const double mW = std::max(m, m * r), mH = std::max(m, m / r);
    switch (handle) {
    case H::top: {
        // A side handle sets its own dimension and the other follows from the ratio. A 100 × 50
        // box with top dragged by 25 becomes 150 × 75, widened equally to the left and right.
        const double h = std::max(mH, Hh + dy);
        return anchoredOpposite(handle, box, r * h, h);
    }
    case H::bottom: {
        const double h = std::max(mH, Hh - dy);
        return anchoredOpposite(handle, box, r * h, h);
    }
    case H::right: {
        const double w = std::max(mW, W + dx);
        return anchoredOpposite(handle, box, w, w / r);
    }
    case H::left: {
        const double w = std::max(mW, W - dx);
        return anchoredOpposite(handle, box, w, w / r);
    }
    case H::topLeft:
    case H::topRight:
    case H::bottomRight:
    case H::bottomLeft: {
        const auto [sx, sy] = cornerSigns(handle);
        const double Wp = sx * W, Hp = sy * Hh;
        // The dragged corner, measured from the fixed one, is projected onto the diagonal, and k
        // is the resulting scale. For a 100 × 50 box, topRight dragged by (100, 0) gives (100 ·
        // 200 + 50 · 50) / 12500 = 1.8, so the box becomes 180 × 90.
        double k = (Wp * (dx + Wp) + Hp * (dy + Hp)) / (Wp * Wp + Hp * Hp);
        // The lower limit also catches drags beyond the fixed corner, where k would be negative
        // and flip the box.
        k = std::max(k, std::max(mW / W, mH / Hh));
        return anchoredOpposite(handle, box, W * k, Hh * k);
    }
    default:
        return box;
    }
}

AnnotationItem AnnotationHandles::resize(const AnnotationItem& item, H handle, bool aspectLocked, double dx,
                                         double dy) {
    const Kind kind = item.geometry.kind();
    switch (kind) {
    case Kind::line:
    case Kind::arrow: {
        const QPointF d(dx, dy);
        // An end point moves by the whole delta without any minimum length, and the other end
        // stays. Box handles don't apply to lines and arrows and change nothing.
        if (handle == H::startPoint) {
            const QPointF start = item.geometry.start() + d;
            return item.withGeometry(kind == Kind::line ? AnnotationGeometry::line(start, item.geometry.end())
                                                        : AnnotationGeometry::arrow(start, item.geometry.end()));
        }
        if (handle == H::endPoint) {
            const QPointF end = item.geometry.end() + d;
            return item.withGeometry(kind == Kind::line ? AnnotationGeometry::line(item.geometry.start(), end)
                                                        : AnnotationGeometry::arrow(item.geometry.start(), end));
        }
        return item;
    }
    case Kind::counter:
        return item;
    default:
        break;
    }
    if (handle == H::startPoint || handle == H::endPoint)
        return item;
    // Text and pen strokes leave here because setting a new rectangle isn't enough for them: one
    // needs a new font size, the other new points.
    if (kind == Kind::text)
        return resizeText(item, handle, dx, dy);
    if (kind == Kind::pen)
        return resizePen(item, handle, dx, dy);

    const QRectF box = annotationStandardized(item.bounds());
    // The lock applies to these three kinds alone; other boxes resize freely even when it is
    // requested. A box without width or height has no ratio to keep and also falls back to free
    // resizing.
    const bool locksAspect = aspectLocked &&
                             (kind == Kind::rect || kind == Kind::filledRect || kind == Kind::ellipse) &&
                             box.width() > 0 && box.height() > 0;
    const QRectF newBox =
        locksAspect ? aspectLockedRect(handle, box, dx, dy, kMinimumSize) : freeEdges(handle, box, dx, dy);
    return item.withGeometry(item.geometry.withRect(newBox));
}

// No handle and the two line ends both give the cross cursor.
Qt::CursorShape AnnotationHandles::cursor(const std::optional<H>& handle) {
    if (!handle)
        return Qt::CrossCursor;
    if (isCorner(*handle))
        return Qt::ArrowCursor;
    switch (*handle) {
    case H::top:
    case H::bottom:
        return Qt::SizeVerCursor;
    case H::left:
    case H::right:
        return Qt::SizeHorCursor;
    default:
        return Qt::CrossCursor;
    }
}

void AnnotationHandles::draw(const AnnotationItem& item, AnnotationPainter& adapter) {
    const Kind kind = item.geometry.kind();
    // The bounds of an empty stroke are a 0 × 0 rectangle at the origin, which would otherwise be
    // outlined there.
    if (kind == Kind::pen && item.geometry.points().isEmpty())
        return;
    QPainter& p = adapter.painter();
    p.save();
    QPen outline(selectionColor(), 1);
    // The lengths are in multiples of the pen width, here 1. Flat caps keep the dashes at that
    // length, as Qt's default square caps would extend them into the gaps.
    outline.setDashPattern({4, 3});
    outline.setCapStyle(Qt::FlatCap);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    const QRectF bounds = item.bounds();
    if (kind == Kind::line || kind == Kind::arrow) {
        p.drawLine(item.geometry.start(), item.geometry.end());
    } else if (kind == Kind::counter) {
        // A plain badge is a circle; one with a label is a pill.
        if (item.counterLabel.isEmpty())
            p.drawEllipse(bounds);
        else
            p.drawRoundedRect(bounds, 4, 4);
    } else {
        p.drawRect(bounds);
    }
    // Handles are painted after the outline so that their white filling covers the dashes beneath.
    // A counter has no positions and shows its outline alone.
    QPen handlePen(selectionColor(), 1.5);
    p.setPen(handlePen);
    p.setBrush(Qt::white);
    const double radius = kHandleSize / 2;
    for (const auto& entry : positions(item))
        p.drawEllipse(entry.second, radius, radius);
    p.restore();
}
