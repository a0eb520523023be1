#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <functional>
#include <optional>

class CaptureToolbarIconView;
class CaptureToolbarToolTip;
class QTimer;

// The square icon button of the capture toolbar, shared by the other bars of the capture flow and the
// editor: a tinted icon on a rounded background that shows hover and an active state, an optional
// secondary action (right click, or a click with Super or Alt), and its own tip window over the
// capture overlays.
class CaptureToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Colors {
        std::optional<QColor> tint;             // none: grey 0.22
        std::optional<QColor> activeTint;       // none: the tint, or grey 0.05 without one
        std::optional<QColor> hoverBackground;  // none: black at 0.06
        std::optional<QColor> activeBackground; // none: black at 0.12
    };

    // The tip delay in milliseconds for buttons without the immediate flag.
    static constexpr int toolTipDelayMs = 350;

    CaptureToolbarButton(const QImage& image, const QString& toolTip, int size, int iconSize, const Colors& colors = {},
                         bool showsToolTipImmediately = false, QWidget* parent = nullptr);
    ~CaptureToolbarButton() override;

    bool isHovered() const { return hovered_; }
    bool isToolActive() const { return toolActive_; }
    // Owners call updateAppearance() afterwards.
    void setToolActive(bool active) { toolActive_ = active; }
    void updateAppearance();

    const QColor& normalTintColor() const { return normalTintColor_; }
    const QColor& activeTintColor() const { return activeTintColor_; }
    const QColor& hoverBgColor() const { return hoverBgColor_; }
    const QColor& activeBgColor() const { return activeBgColor_; }
    // The background and icon colours of the current state (clear background at rest).
    const QColor& currentBackground() const { return currentBackground_; }
    QColor currentTint() const;

    const QString& toolTipText() const { return toolTipText_; }
    bool showsToolTipImmediately() const { return showsToolTipImmediately_; }
    CaptureToolbarIconView* iconView() const { return iconView_; }

    std::function<void()> onSecondaryClick;

    void showOverlayToolTip();
    void hideOverlayToolTip();
    CaptureToolbarToolTip* overlayToolTipPanel() const;
    bool isToolTipPending() const;

    // Overlay windows (the capture overlays) stay above other windows; only there does the button
    // show its own tip unless the immediate flag asks for it everywhere.
    static bool isOverlayLevelWindow(const QWidget* window);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setHovered(bool hovered);

    bool hovered_ = false;
    bool toolActive_ = false;
    QColor normalTintColor_;
    QColor activeTintColor_;
    QColor hoverBgColor_;
    QColor activeBgColor_;
    QColor currentBackground_ = Qt::transparent;
    QString toolTipText_;
    bool showsToolTipImmediately_;
    int size_;
    CaptureToolbarIconView* iconView_;
    QTimer* toolTipTimer_;
    QPointer<CaptureToolbarToolTip> overlayToolTipPanel_;
};
