#pragma once

#include "editor/ScreenshotEditorEnums.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>
#include <functional>

// One cell of the 3 × 3 alignment grid: an outline with a small marker at its place.
class AlignmentCellButton : public QAbstractButton {
    Q_OBJECT
public:
    AlignmentCellButton(ScreenshotEditorAlignment alignment, QWidget* parent = nullptr);
    ScreenshotEditorAlignment editorAlignment;
    bool isSelected = false;
    // The 8 × 6 marker inside c (the bounds inset by 1.5), y down as widgets draw.
    static QRectF markerRect(ScreenshotEditorAlignment alignment, const QRectF& c);
    QSize sizeHint() const override { return {22, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The 3 × 3 choice of where the screenshot (or the watermark) sits. No cell is marked until the owner
// sets a selection.
class ScreenshotAlignmentGridControl : public QWidget {
    Q_OBJECT
public:
    explicit ScreenshotAlignmentGridControl(QWidget* parent = nullptr);
    std::function<void(ScreenshotEditorAlignment)> onAlignmentChanged;
    ScreenshotEditorAlignment selectedAlignment = ScreenshotEditorAlignment::center;
    void remark();
    void cellClicked(AlignmentCellButton* cell);
    const QMap<ScreenshotEditorAlignment, AlignmentCellButton*>& buttons() const { return buttons_; }

private:
    QMap<ScreenshotEditorAlignment, AlignmentCellButton*> buttons_;
};
