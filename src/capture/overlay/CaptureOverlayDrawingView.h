#pragma once

#include <QWidget>
#include <functional>

class QPainter;

// The transparent layer over the still on which the overlay draws its veil, selection, annotations
// and labels through a callback. It never takes the mouse.
class CaptureOverlayDrawingView : public QWidget {
    Q_OBJECT
public:
    using DrawContent = std::function<void(QPainter&, const QRect& dirtyRect)>;
    explicit CaptureOverlayDrawingView(DrawContent drawContent, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawContent drawContent_;
};
