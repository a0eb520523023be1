#pragma once

#include "capture/engine/ScrollingCaptureStartMode.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <optional>

class QScreen;

// A button of the setup bar: a symbol and a title on a rounded background, by style.
class ScrollingCaptureSetupButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary, cancel };
    ScrollingCaptureSetupButton(const QString& title, const QString& symbol, Style style, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    Style style_;
    bool hovered_ = false;
};

// The bar under a valid selection: Cancel, Start (the user scrolls), Start & Auto Scroll, in a row; on
// a screen too narrow for the row, one above the other in the same order.
class ScrollingCaptureSetupBar : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize preferredSize{337, 40};
    static constexpr QSize stackedSize{171, 108};
    explicit ScrollingCaptureSetupBar(QWidget* parent);

    // The size the bar takes in a view this wide (points), with the 12-point margin on each side.
    static QSize sizeFor(double viewWidth);
    void setStacked(bool stacked);

    std::function<void(ScrollingCaptureStartMode)> onStart;
    std::function<void()> onCancel;

    ScrollingCaptureSetupButton* startButton() const { return start_; }
    ScrollingCaptureSetupButton* automaticStartButton() const { return automatic_; }
    ScrollingCaptureSetupButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScrollingCaptureSetupButton* cancel_;
    ScrollingCaptureSetupButton* start_;
    ScrollingCaptureSetupButton* automatic_;
};

// One screen of the area picker: the frozen screen, dimmed outside the dragged rectangle. The
// selection is kept in points with the origin at the lower left, y up, like the session takes it;
// mouse positions and painting convert at the widget's edge.
class ScrollingCaptureSelectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumSide = 120;

    ScrollingCaptureSelectionView(QScreen* screen, const QImage& background, QWidget* parent = nullptr);

    std::function<void()> onCancel;
    std::function<void(QScreen*, ScrollingCaptureStartMode, const QRectF&)> onStart;

    QScreen* screen() const { return screen_; }
    std::optional<QRectF> selectionRect() const { return selection_; }
    ScrollingCaptureSetupBar* setupBar() const { return bar_; }
    // The bar's frame in this view's points, origin lower left.
    QRectF setupBarFrame() const;
    // Where the label over the selection is painted (this view's coordinates), none without one.
    std::optional<QRectF> labelFrame() const;

    // The system beep of a discarded selection; tests count it.
    static void setBeepForTesting(std::function<void()> beep);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointF toPoints(const QPointF& widgetPoint) const;
    // The selection from the drag's origin to `position` (widget coordinates).
    void dragTo(const QPointF& position);
    QRectF toWidget(const QRectF& rect) const;
    bool hasSelection() const;
    // Where the hint shows while nothing is selected.
    QRectF hintBox() const;
    // The label above a selection (in widget coordinates).
    QRectF labelPill(const QRectF& selection) const;
    // What is drawn over the dimmed still besides it: the selection with its outline, handles and
    // label, or the hint. A change repaints what it covered before and after.
    QRegion decorations() const;
    QString hintText() const { return tr("Drag to select a scrollable area"); }
    QString labelText() const { return tr("Select the scrollable area"); }
    void positionBar();
    void start(ScrollingCaptureStartMode mode);

    QPointer<QScreen> screen_;
    QImage background_;
    std::optional<QRectF> selection_;
    std::optional<QPointF> dragOrigin_;
    ScrollingCaptureSetupBar* bar_;
};
