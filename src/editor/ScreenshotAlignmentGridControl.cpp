/*
 * Shows nine clickable cells for choosing a position and reports the choice through a callback. A
 * click stores the cell's alignment, remark() carries it into the cells' selection flags, and then
 * the callback runs. An owner that sets selectedAlignment itself must call remark() to make it
 * visible; the callback does not run on that path.
 */
#include "editor/ScreenshotAlignmentGridControl.h"

#include "platform/Appearance.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

AlignmentCellButton::AlignmentCellButton(ScreenshotEditorAlignment alignment, QWidget* parent)
    : QAbstractButton(parent), editorAlignment(alignment) {
    setFixedSize(22, 18);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(rawValue(alignment));
}

QRectF AlignmentCellButton::markerRect(ScreenshotEditorAlignment alignment, const QRectF& c) {
    // Rows and columns counted from the top left; widgets draw y down, so the top row is at c.top().
    const int column = alignmentColumn(alignment);
    const int row = alignmentRow(alignment);
    // In a 22 x 18 cell, c runs from 1.5 to 20.5 across and 1.5 to 16.5 down, so markers start at
    // x 3.5, 7 or 10.5 and y 3.5, 6 or 8.5.
    const double x = column == 0 ? c.left() + 2 : column == 1 ? c.center().x() - 4 : c.right() - 10;
    const double y = row == 0 ? c.top() + 2 : row == 1 ? c.center().y() - 3 : c.bottom() - 8;
    return QRectF(x, y, 8, 6);
}

void AlignmentCellButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outline, which straddles its path and is up to 1.5 wide.
    const QRectF c = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const QColor label = Appearance::color(SystemColor::label, this);
    const QColor tertiary = Appearance::color(SystemColor::tertiaryLabel, this);
    QPainterPath outline;
    outline.addRoundedRect(c, 3, 3);
    p.setPen(QPen(isSelected ? label : Appearance::withAlpha(tertiary, 0.6), isSelected ? 1.5 : 1));
    p.drawPath(outline);
    QPainterPath marker;
    marker.addRoundedRect(markerRect(editorAlignment, c), 1.5, 1.5);
    p.fillPath(marker, isSelected ? label : Appearance::withAlpha(tertiary, 0.35));
}

ScreenshotAlignmentGridControl::ScreenshotAlignmentGridControl(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(3);
    for (ScreenshotEditorAlignment a : editorAllCases<ScreenshotEditorAlignment>()) {
        auto* cell = new AlignmentCellButton(a, this);
        connect(cell, &QAbstractButton::clicked, this, [this, cell] { cellClicked(cell); });
        grid->addWidget(cell, alignmentRow(a), alignmentColumn(a));
        buttons_.insert(a, cell);
    }
    // Three cells and two gaps: 3 * 22 + 2 * 3 = 72 and 3 * 18 + 2 * 3 = 60.
    setFixedSize(72, 60);
}

void ScreenshotAlignmentGridControl::remark() {
    for (AlignmentCellButton* cell : buttons_) {
        const bool selected = cell->editorAlignment == selectedAlignment;
        // Only cells whose state changes are repainted.
        if (cell->isSelected != selected) {
            cell->isSelected = selected;
            cell->update();
        }
    }
}

void ScreenshotAlignmentGridControl::cellClicked(AlignmentCellButton* cell) {
    selectedAlignment = cell->editorAlignment;
    remark();
    // Runs last, so the handler already sees the new selection. Clicking the selected cell again
    // also reports it.
    if (onAlignmentChanged)
        onAlignmentChanged(selectedAlignment);
}
