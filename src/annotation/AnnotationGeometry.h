#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// The shape of one annotation, in canvas points with y growing upwards. Each kind carries only its
// own payload; equality compares the kind and that payload exactly (no fuzzy float comparison, so
// undo snapshots see every change).
class AnnotationGeometry {
public:
    enum class Kind { rect, filledRect, ellipse, line, arrow, pen, highlight, spotlight, counter, mosaic, text };

    static AnnotationGeometry rect(const QRectF& rect) { return box(Kind::rect, rect); }
    static AnnotationGeometry filledRect(const QRectF& rect) { return box(Kind::filledRect, rect); }
    static AnnotationGeometry ellipse(const QRectF& rect) { return box(Kind::ellipse, rect); }
    static AnnotationGeometry highlight(const QRectF& rect) { return box(Kind::highlight, rect); }
    static AnnotationGeometry spotlight(const QRectF& rect) { return box(Kind::spotlight, rect); }
    static AnnotationGeometry mosaic(const QRectF& rect) { return box(Kind::mosaic, rect); }
    static AnnotationGeometry line(const QPointF& start, const QPointF& end);
    static AnnotationGeometry arrow(const QPointF& start, const QPointF& end);
    static AnnotationGeometry pen(const QList<QPointF>& points);
    static AnnotationGeometry counter(int number, const QPointF& center);
    static AnnotationGeometry text(const QString& text, const QRectF& frame);
    // A box kind (rect, filledRect, ellipse, highlight, spotlight, mosaic) with the given rectangle.
    static AnnotationGeometry box(Kind kind, const QRectF& rect);

    Kind kind() const { return kind_; }
    // True for the six kinds whose payload is one rectangle.
    bool isBox() const;

    // The rectangle of a box kind, or the frame of a text.
    QRectF rect() const { return rect_; }
    QPointF start() const { return start_; }
    QPointF end() const { return end_; }
    const QList<QPointF>& points() const { return points_; }
    int number() const { return number_; }
    QPointF center() const { return start_; }
    const QString& text() const { return text_; }

    // The same kind with a new rectangle (box kinds) or frame (text); other kinds are returned as they are.
    AnnotationGeometry withRect(const QRectF& rect) const;
    AnnotationGeometry translated(double dx, double dy) const;

    bool operator==(const AnnotationGeometry& other) const;

private:
    Kind kind_ = Kind::rect;
    QRectF rect_;
    QPointF start_; // line/arrow start, counter centre
    QPointF end_;
    QList<QPointF> points_;
    int number_ = 0;
    QString text_;
};

// Exact comparisons: Qt's own operators are fuzzy, which would hide tiny edits from undo.
bool annotationSamePoint(const QPointF& a, const QPointF& b);
bool annotationSameRect(const QRectF& a, const QRectF& b);
// The rectangle with non-negative width and height covering the same area.
QRectF annotationStandardized(const QRectF& rect);
// The rectangle spanned by two points.
QRectF annotationRect(const QPointF& from, const QPointF& to);
