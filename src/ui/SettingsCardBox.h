#pragma once

#include <QColor>
#include <QWidget>

// The rounded card behind grouped rows: a filled rounded rectangle with a hairline border, coloured
// for the current appearance.
class SettingsCardBox : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCardBox(QWidget* parent = nullptr);

    void updateColors();
    QColor backgroundColor() const { return background_; }
    QColor borderColor() const { return border_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor background_;
    QColor border_;
};
