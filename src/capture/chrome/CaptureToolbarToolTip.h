#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

// The small tip window a CaptureToolbarButton shows over the capture overlays, where the desktop's
// tool tips would open beneath the overlay or not at all. It never takes focus or mouse events.
class CaptureToolbarToolTip : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 26;

    CaptureToolbarToolTip(const QString& text, bool dark, QWidget* parent);

    const QString& text() const { return text_; }
    // Label width rounded up plus 8 points on each side.
    static int widthFor(const QString& text);
    // Top-left corner of the tip (y growing down) for a button rectangle and its screen: centred on
    // the button, kept 6 points inside the screen, 7 points above the button when there is room
    // (below when `preferBelow` and there is room there).
    static QPointF origin(const QRectF& button, const QRectF& screen, double width, bool preferBelow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool dark_;
};
