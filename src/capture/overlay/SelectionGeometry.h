#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <Qt>
#include <optional>
#include <utility>

class QPainter;

// The eight resize handles of a selection. Names assume y grows upwards: the top handles sit at the
// rect's largest y.
enum class SelectionHandle { none = 0, topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

namespace SelectionHandles {
// All cases in order, none first.
const QList<SelectionHandle>& allCases();
std::optional<SelectionHandle> fromRawValue(int raw);
// Edge handles resize in one direction; corners keep the arrow.
Qt::CursorShape cursor(SelectionHandle handle);
} // namespace SelectionHandles

// The geometry shared by the capture selection and the editor's crop rectangle, in points.
namespace SelectionGeometry {

inline constexpr double handleSize = 8;
inline constexpr double cornerLength = 16;
inline constexpr double cornerLineWidth = 3.5;
inline constexpr double minimumSide = 15;
QColor accentColor();

// The anchor of a handle on the rect; none has none.
std::optional<QPointF> anchor(SelectionHandle handle, const QRectF& rect);
// The 8 × 8 squares centred on the anchors, in handle order (topLeft … left).
QList<std::pair<SelectionHandle, QRectF>> handleRects(const QRectF& rect);
// The first handle (in handle order) whose square grown by `tolerance` on every side contains the point
// (low edges inclusive, high edges exclusive); none otherwise.
SelectionHandle handle(const QPointF& point, const QRectF& rect, double tolerance);
// The rect after dragging a handle by (dx, dy). An edge dragged past its opposite flips the rect; a side
// below 15 points grows from its smaller edge.
QRectF resize(const QRectF& rect, SelectionHandle handle, double dx, double dy);
// The arm length of the corner brackets: half the shorter side, at most 16.
double bracketLength(const QRectF& rect);
// Draws the outline, the corner brackets and the four edge handles. The painter's coordinates are the
// rect's; its state is restored afterwards.
void drawSelection(QPainter& painter, const QRectF& rect);

} // namespace SelectionGeometry
