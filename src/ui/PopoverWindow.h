#pragma once

#include <QPointer>
#include <QWidget>

class QScrollArea;

// A transient panel shown next to the control that opened it: a Qt::Popup that closes when the user
// clicks outside it or presses Escape. It hosts one content widget and sizes itself to it. Every
// popover of the program goes through this one class.
class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    // Which side of the anchor the panel prefers; it flips to the other side when the screen has
    // no room there.
    enum class Edge { below, above, leading, trailing };

    explicit PopoverWindow(QWidget* parent = nullptr);

    // Takes ownership of the content.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }
    // The content's size; without one the content's size hint is used.
    void setContentSize(const QSize& size);

    // Shows the panel next to `anchorRect` (in the anchor's coordinates); does nothing when it is
    // already shown or the anchor is not in a visible window.
    void showRelativeTo(QWidget* anchor, const QRect& anchorRect, Edge preferredEdge);
    bool isShown() const { return isVisible(); }
    // The screen rectangle the panel takes for an anchor rectangle in global coordinates.
    static QRect placement(const QRect& anchorGlobal, const QSize& panelSize, Edge preferredEdge,
                           const QRect& available);

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QSize panelSize() const;
    void growToContent();
    void scrollContent();

    QPointer<QWidget> content_;
    QPointer<QScrollArea> scroll_;
    QPointer<QWidget> anchor_;
    QRect anchorRect_;
    QSize contentSize_;
};
