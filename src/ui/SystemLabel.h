#pragma once

#include "platform/Appearance.h"

#include <QLabel>

// A plain-text label in the system font whose colour is a DynamicColor, recomputed when the
// appearance changes. With tail truncation on, text that does not fit ends in an ellipsis instead of
// widening the layout.
class SystemLabel : public QLabel {
    Q_OBJECT
public:
    SystemLabel(const QString& text, qreal size, QFont::Weight weight = QFont::Normal,
                DynamicColor color = SystemColor::label, QWidget* parent = nullptr);

    void setColor(const DynamicColor& color);
    DynamicColor color() const { return color_; }
    void setTailTruncation(bool on);
    bool tailTruncation() const { return truncate_; }
    // Wraps at this width, like a label with a preferred maximum layout width.
    void setPreferredMaxWidth(int width);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();

    DynamicColor color_;
    bool truncate_ = false;
    int preferredMaxWidth_ = 0;
};
