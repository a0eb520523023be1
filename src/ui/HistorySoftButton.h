#pragma once

#include <QPushButton>
#include <optional>

// The library's rounded symbol button: a tinted symbol, optionally followed by a title, on a faint
// rounded background that deepens under the pointer. The destructive style draws its symbol and title
// in red and turns red under the pointer. It is never a default button: Return does not press it.
class HistorySoftButton : public QPushButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary, destructive };

    // Without a title the button shows its symbol alone and is a 28 x 28 square.
    HistorySoftButton(const std::optional<QString>& title, const QString& symbol, Style style,
                      QWidget* parent = nullptr);

    Style style() const { return style_; }
    void setStyle(Style style);
    const std::optional<QString>& label() const { return label_; }
    // A new title takes effect with the next refreshAppearance().
    void setLabel(const std::optional<QString>& label) { label_ = label; }
    // Shows the current label, style and state, and lets the layout ask for the new size.
    void refreshAppearance();
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor tint(bool dark) const;
    QFont titleFont() const;

    QString symbol_;
    Style style_;
    std::optional<QString> label_;
    bool hovered_ = false;
};
