#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

// The rounded square that shows a picker's selected colour, or the no-colour look when there is none.
class ColorPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit ColorPreviewView(QWidget* parent = nullptr);

    const std::optional<QColor>& color() const { return color_; }
    void setColor(const std::optional<QColor>& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> color_ = QColor(Qt::red);
};
