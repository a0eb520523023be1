/*
 * Turns the two end points of an arrow, a stroke width and a style into one filled path.
 * annotationArrowParts works out a centre line for the shaft and a polygon for each head;
 * taperedStrokeOutline gives the shaft its width; annotationArrowPath adds all pieces to a single
 * path with the same winding. The shaft ends inside the head, so the pieces overlap and no gap
 * shows between them.
 */
#include "annotation/AnnotationArrowGeometry.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace {

double length(const QPointF& v) {
    return std::hypot(v.x(), v.y());
}

// theta is the direction in which the head points. With the tip at (0, 0), theta 0, length 20 and
// half-width 10, the wings lie at (-20, 10) and (-20, -10) and the notch at (-14.4, 0), which
// gives the back of the head its inward cut.
QList<QPointF> headAt(const QPointF& tip, double theta, const AnnotationArrowMetrics& m) {
    const QPointF dir(std::cos(theta), std::sin(theta));
    const QPointF base = tip - m.headLength * dir;
    const QPointF normal(-std::sin(theta), std::cos(theta));
    return {tip, base + m.headHalfWidth * normal, tip - 0.72 * m.headLength * dir, base - m.headHalfWidth * normal};
}

double angleOf(const QPointF& from, const QPointF& to) {
    return std::atan2(to.y() - from.y(), to.x() - from.x());
}

// The shoelace formula: the sign tells the winding. (0, 0), (1, 0), (1, 1) gives +0.5, and the
// reverse order -0.5. The modulo joins the last point to the first.
double signedArea(const QList<QPointF>& polygon) {
    double area = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[(i + 1) % polygon.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    return area / 2;
}

// Makes every piece's signed area positive, which the winding fill in annotationArrowPath relies
// on. Fewer than three points enclose nothing and are skipped, such as the empty outline of a
// degenerate shaft.
void addCounterClockwise(QPainterPath& path, QList<QPointF> polygon) {
    if (polygon.size() < 3)
        return;
    if (signedArea(polygon) < 0)
        std::reverse(polygon.begin(), polygon.end());
    path.addPolygon(QPolygonF(polygon));
    path.closeSubpath();
}

// Fine enough that the cap's facets stay below a tenth of a pixel for any arrow width in use.
QList<QPointF> circlePolygon(const QPointF& centre, double radius) {
    QList<QPointF> points;
    constexpr int kSegments = 32;
    for (int i = 0; i < kSegments; ++i) {
        const double a = 2 * M_PI * i / kSegments;
        points.append(centre + radius * QPointF(std::cos(a), std::sin(a)));
    }
    return points;
}

} // namespace

// The lower bounds keep thin arrows legible: width 2 gives a head of 20 by 20 and half-widths of
// 0.75 and 2.25, while width 10 gives a head length of 50 and half-widths of 2 and 7.5.
AnnotationArrowMetrics AnnotationArrowMetrics::forStrokeWidth(double w) {
    const double headLength = std::max(5 * w, 20.0);
    return {headLength, headLength / 2, std::max(0.2 * w, 0.75), std::max(0.75 * w, 2.25)};
}

std::optional<AnnotationArrowParts> annotationArrowParts(const QPointF& S, const QPointF& E, double strokeWidth,
                                                         AnnotationArrowStyle style) {
    const QPointF d = E - S;
    const double len = length(d);
    // Also keeps the divisions by len below away from zero.
    if (len <= 4)
        return std::nullopt;
    const AnnotationArrowMetrics m = AnnotationArrowMetrics::forStrokeWidth(strokeWidth);
    const double H = m.headHalfWidth;
    AnnotationArrowParts parts;
    parts.corner = S;
    parts.shaftStartHalfWidth = m.tailHalfWidth;
    parts.shaftEndHalfWidth = m.shaftHalfWidthAtHead;
    parts.roundTailCap = true;

    switch (style) {
    case AnnotationArrowStyle::straight: {
        // The shaft stops H before the tip, which is past the notch and so within the solid part
        // of the head. The 0.8 leaves a short arrow some shaft: with H = 10, a length of 100 stops
        // 10 before the tip, a length of 5 stops 4 before it.
        const QPointF P = E + (S - E) / len * std::min(0.8 * len, H);
        parts.shaft = {S, P};
        parts.heads.append(headAt(E, angleOf(S, E), m));
        break;
    }
    case AnnotationArrowStyle::curved: {
        const double lenPrime = std::max(len, 1.0);
        const double bulge = std::min(0.22 * lenPrime, 60.0);
        // The control point sits beside the midpoint, at right angles to the line. From (0, 0) to
        // (100, 0) the bulge is 22 and C is (50, 22); beyond a length of about 273 the cap of 60
        // holds.
        const QPointF C = (S + E) / 2 + bulge * QPointF(-d.y(), d.x()) / lenPrime;
        // The curve parameter at which the shaft ends, estimated from the straight length: 0.9 for
        // length 100 and H = 10.
        const double tEnd = std::max(1 - std::min(0.8 * len, H) / len, 0.2);
        for (int i = 0; i <= 32; ++i) {
            const double s = tEnd * i / 32.0;
            parts.shaft.append((1 - s) * (1 - s) * S + 2 * s * (1 - s) * C + s * s * E);
        }
        parts.control = C;
        // A quadratic curve arrives at its end along the line from its control point, so the head
        // is turned by that line and not by S to E.
        parts.heads.append(headAt(E, angleOf(C, E), m));
        break;
    }
    case AnnotationArrowStyle::elbow: {
        const bool bends = std::abs(d.y()) > 1;
        // The arrow runs level first, then up or down: from (0, 0) to (100, 50) the corner is
        // (100, 0). With a height difference of 1 or less there is no bend and K is the start.
        const QPointF K = bends ? QPointF(E.x(), S.y()) : S;
        const double mLen = length(E - K);
        const QPointF P = mLen == 0 ? E : E + (K - E) / mLen * std::min(0.8 * mLen, H);
        parts.corner = K;
        // A level leg of 1 or less is left out, as it would only put a kink at the tail.
        if (bends && std::abs(d.x()) > 1)
            parts.shaft = {S, K, P};
        else
            parts.shaft = {S, P};
        parts.heads.append(headAt(E, bends ? angleOf(K, E) : angleOf(S, E), m));
        break;
    }
    case AnnotationArrowStyle::doubleEnded: {
        // Cuts at most 45% from each end, so at least a tenth of the length remains between the
        // heads.
        const double c = std::min(0.45 * len, H);
        parts.shaft = {S + d / len * c, E - d / len * c};
        parts.shaftStartHalfWidth = parts.shaftEndHalfWidth = 0.8 * m.shaftHalfWidthAtHead;
        parts.roundTailCap = false;
        parts.heads.append(headAt(E, angleOf(S, E), m));
        parts.heads.append(headAt(S, angleOf(E, S), m));
        break;
    }
    }
    return parts;
}

QPainterPath annotationArrowPath(const QPointF& start, const QPointF& end, double strokeWidth,
                                 AnnotationArrowStyle style) {
    const auto parts = annotationArrowParts(start, end, strokeWidth, style);
    if (!parts)
        return {};
    // The union of the pieces under the non-zero rule: with every piece wound the same way, a point
    // covered by any piece has a non-zero winding number, which is exactly the union — without the
    // cost of boolean path operations on every redraw.
    QPainterPath shape;
    // The default odd-even rule would leave holes where two pieces overlap.
    shape.setFillRule(Qt::WindingFill);
    addCounterClockwise(shape,
                        taperedStrokeOutline(parts->shaft, parts->shaftStartHalfWidth, parts->shaftEndHalfWidth));
    if (parts->roundTailCap && !parts->shaft.isEmpty())
        addCounterClockwise(shape, circlePolygon(parts->shaft.first(), parts->shaftStartHalfWidth));
    for (const QList<QPointF>& head : parts->heads)
        addCounterClockwise(shape, head);
    return shape;
}

QList<QPointF> taperedStrokeOutline(const QList<QPointF>& input, double a, double b) {
    QList<QPointF> points;
    // Points closer than 0.01 to the last one kept are dropped, because so short a segment has no
    // dependable direction for its normal.
    for (const QPointF& p : input)
        if (points.isEmpty() || length(p - points.last()) > 0.01)
            points.append(p);
    if (points.size() < 2)
        return {};

    const qsizetype n = points.size();
    QList<double> cumulative(n, 0.0);
    for (qsizetype i = 1; i < n; ++i)
        cumulative[i] = cumulative[i - 1] + length(points[i] - points[i - 1]);
    const double total = std::max(cumulative.last(), 0.001);

    QList<QPointF> normals;
    for (qsizetype j = 0; j + 1 < n; ++j) {
        const QPointF delta = points[j + 1] - points[j];
        normals.append(QPointF(-delta.y(), delta.x()) / std::max(length(delta), 0.001));
    }

    QList<QPointF> left, right;
    for (qsizetype i = 0; i < n; ++i) {
        // The width follows the distance along the line, not the point index, so uneven spacing
        // does not matter. Halfway from 0.75 to 2.25 it is 1.5.
        double h = a + (b - a) * cumulative[i] / total;
        QPointF offset;
        if (i == 0) {
            offset = normals.first();
        } else if (i == n - 1) {
            offset = normals.last();
        } else {
            const QPointF sum = normals[i - 1] + normals[i];
            const double sumLength = length(sum);
            // The line turns straight back here, so the two normals cancel out and have no middle
            // direction.
            if (sumLength < 0.001) {
                offset = normals[i - 1];
            } else {
                offset = sum / sumLength;
                const double dot = normals[i - 1].x() * offset.x() + normals[i - 1].y() * offset.y();
                // Widens the joint so that both legs keep their width: at a right angle dot is
                // about 0.71 and h grows by about 1.41. The 0.35 limits the growth to under 2.9
                // times, or sharp turns would make long spikes.
                h /= std::max(0.35, dot);
            }
        }
        left.append(points[i] + h * offset);
        right.append(points[i] - h * offset);
    }
    // Out along one side and back along the other, which makes a single closed loop.
    QList<QPointF> polygon = left;
    for (qsizetype i = right.size() - 1; i >= 0; --i)
        polygon.append(right[i]);
    return polygon;
}
