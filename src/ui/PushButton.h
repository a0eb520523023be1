#pragma once

#include <QPushButton>

// A push button that can be prominent: then it is filled with the accent colour and its title is
// white, like the default button of a dialog.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(const QString& title, bool prominent = false, QWidget* parent = nullptr);

    bool isProminent() const { return prominent_; }
    void setProminent(bool prominent);
    // Large controls are taller, as on the onboarding button bar.
    void setLargeControlSize(bool large);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool prominent_ = false;
    bool large_ = false;
};
