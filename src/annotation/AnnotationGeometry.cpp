/*
 * Builds, moves and compares annotation shapes that share one class, where kind_ decides which
 * fields count. The factories fill only the fields of their kind and leave the rest at their
 * defaults. withRect and translated return changed copies and leave the original as it was.
 * translated and operator== both switch on the kind and treat any kind without its own case as a
 * plain rectangle, so a new kind with another payload needs a case in each.
 */
#include "annotation/AnnotationGeometry.h"

#include <cmath>

bool annotationSamePoint(const QPointF& a, const QPointF& b) {
    return a.x() == b.x() && a.y() == b.y();
}

bool annotationSameRect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// A negative size means the origin is on the far side, so it moves back by that amount: x 10 with
// width -4 becomes x 6 with width 4.
QRectF annotationStandardized(const QRectF& rect) {
    double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return QRectF(x, y, w, h);
}

QRectF annotationRect(const QPointF& from, const QPointF& to) {
    // The order of the points does not matter: (5, 1) and (2, 7) give origin (2, 1) and size 3 by
    // 6 either way round.
    return QRectF(std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::abs(to.x() - from.x()),
                  std::abs(to.y() - from.y()));
}

// The kind is not checked, so callers must pass one of the box kinds. The rectangle is stored as
// given, even with a negative size.
AnnotationGeometry AnnotationGeometry::box(Kind kind, const QRectF& rect) {
    AnnotationGeometry g;
    g.kind_ = kind;
    g.rect_ = rect;
    return g;
}

AnnotationGeometry AnnotationGeometry::line(const QPointF& start, const QPointF& end) {
    AnnotationGeometry g;
    g.kind_ = Kind::line;
    g.start_ = start;
    g.end_ = end;
    return g;
}

AnnotationGeometry AnnotationGeometry::arrow(const QPointF& start, const QPointF& end) {
    AnnotationGeometry g = line(start, end);
    g.kind_ = Kind::arrow;
    return g;
}

AnnotationGeometry AnnotationGeometry::pen(const QList<QPointF>& points) {
    AnnotationGeometry g;
    g.kind_ = Kind::pen;
    g.points_ = points;
    return g;
}

AnnotationGeometry AnnotationGeometry::counter(int number, const QPointF& center) {
    AnnotationGeometry g;
    g.kind_ = Kind::counter;
    g.number_ = number;
    // The centre shares start_ with the line kinds, which is why translated and operator== use
    // start_ for counters.
    g.start_ = center;
    return g;
}

AnnotationGeometry AnnotationGeometry::text(const QString& text, const QRectF& frame) {
    AnnotationGeometry g;
    g.kind_ = Kind::text;
    g.text_ = text;
    g.rect_ = frame;
    return g;
}

bool AnnotationGeometry::isBox() const {
    switch (kind_) {
    case Kind::rect:
    case Kind::filledRect:
    case Kind::ellipse:
    case Kind::highlight:
    case Kind::spotlight:
    case Kind::mosaic:
        return true;
    default:
        return false;
    }
}

AnnotationGeometry AnnotationGeometry::withRect(const QRectF& rect) const {
    // Kinds without a rectangle come back unchanged, so callers need not test the kind first.
    if (!isBox() && kind_ != Kind::text)
        return *this;
    AnnotationGeometry g = *this;
    g.rect_ = rect;
    return g;
}

AnnotationGeometry AnnotationGeometry::translated(double dx, double dy) const {
    AnnotationGeometry g = *this;
    const QPointF d(dx, dy);
    switch (kind_) {
    case Kind::line:
    case Kind::arrow:
        g.start_ += d;
        g.end_ += d;
        break;
    case Kind::pen:
        for (QPointF& p : g.points_)
            p += d;
        break;
    case Kind::counter:
        g.start_ += d;
        break;
    // Covers the box kinds and the text frame, which all live in rect_.
    default:
        g.rect_.translate(d);
        break;
    }
    return g;
}

bool AnnotationGeometry::operator==(const AnnotationGeometry& other) const {
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::line:
    case Kind::arrow:
        return annotationSamePoint(start_, other.start_) && annotationSamePoint(end_, other.end_);
    case Kind::pen:
        // The sizes must match before the loop, which indexes both lists with the same i.
        if (points_.size() != other.points_.size())
            return false;
        for (qsizetype i = 0; i < points_.size(); ++i)
            if (!annotationSamePoint(points_[i], other.points_[i]))
                return false;
        return true;
    case Kind::counter:
        return number_ == other.number_ && annotationSamePoint(start_, other.start_);
    case Kind::text:
        return text_ == other.text_ && annotationSameRect(rect_, other.rect_);
    // Only the box kinds get here, and the kinds are already known to be equal.
    default:
        return annotationSameRect(rect_, other.rect_);
    }
}
