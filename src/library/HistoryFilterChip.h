#pragma once

#include <QAbstractButton>

// The pill-shaped toggle of the library's filter row ("All", "Today", "With AI Results") and its
// "Clear" button. The chosen chip's title is semibold; the chip is always as wide as that title needs,
// so choosing it never cuts its title off.
class HistoryFilterChip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit HistoryFilterChip(const QString& title, const QString& symbol = {}, QWidget* parent = nullptr);

    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);
    // The font the title is drawn in now.
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString symbol_;
    bool chosen_ = false;
    bool hovered_ = false;
};
