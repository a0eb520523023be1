#pragma once

#include <QWidget>

// The rounded, translucent background of the capture flow's floating bars and panels. Callers put
// their content into contentView() and place the surface like any widget. X11 offers no portable
// blur of what lies behind a window, so the surface is a painted material: a translucent fill, the
// light tint, a hairline border and a soft shadow below it.
class CaptureGlassSurfaceView : public QWidget {
    Q_OBJECT
public:
    explicit CaptureGlassSurfaceView(double cornerRadius, QWidget* parent = nullptr);

    QWidget* contentView() const { return contentView_; }
    double cornerRadius() const { return cornerRadius_; }

    // Gives the content an almost opaque window-background fill with the given corner radius
    // (the ask panel's look); follows later appearance changes.
    void applyAuraPanelStyle(double cornerRadius);

    // What the surface paints under the current appearance: the material under the tint, the tint
    // (none in the dark appearance), and the border.
    QColor materialColor() const;
    std::optional<QColor> tintColor() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double cornerRadius_;
    QWidget* contentView_;
};
