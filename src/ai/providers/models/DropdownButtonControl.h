#pragma once

#include <QAbstractButton>

// The pop-up-style button of the model picker: a bezel with the chosen model's title (a yellow star
// before a favourite), an optional effort after it, and up/down chevrons. It opens no menu: a press,
// Space or Return activates it at once, and the picker opens its popover.
class DropdownButtonControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit DropdownButtonControl(QWidget* parent = nullptr);

    void setModelTitle(const QString& title, bool isFavorite, const QString& detail = {});
    QString modelTitle() const { return title_; }
    bool isFavoriteShown() const { return favorite_; }
    QString detail() const { return detail_; }
    // The text as the button shows it: "★  " before a favourite, " · detail" after.
    QString displayedText() const;

    // True from the moment the picker opens its popover until it closes.
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    void activate();

    QSize sizeHint() const override;

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString title_;
    QString detail_;
    bool favorite_ = false;
    bool open_ = false;
    bool hovered_ = false;
};
