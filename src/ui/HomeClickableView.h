#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

// The clickable base of the Home tiles and rows: runs onClick when a press is released inside the view
// (or on keyboard/accessibility activation), highlights under the pointer and shows the pointing hand.
class HomeClickableView : public QAbstractButton {
    Q_OBJECT
public:
    explicit HomeClickableView(std::function<void()> onClick, QWidget* parent = nullptr);

    std::function<void()> onClick;
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    // Runs the action as an accessibility press does.
    bool performPress();

    // Recomputes the background for the current state and appearance.
    virtual void applyAppearance();
    QColor currentBackground() const { return background_; }

protected:
    void setBackground(const QColor& color);
    void setCornerRadius(qreal radius) { cornerRadius_ = radius; }
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool hovered_ = false;
    QColor background_ = Qt::transparent;
    qreal cornerRadius_ = 0;
};
