#pragma once

#include <QAbstractButton>

class QLabel;

// One range of the "Clear screenshots from" popover: a check mark for the chosen range, the range's
// title, and the number of captures it would remove at the right.
class HistoryClearRangeRow final : public QAbstractButton {
    Q_OBJECT
public:
    HistoryClearRangeRow(const QString& title, int count, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* countLabel() const { return count_; }
    QLabel* checkmark() const { return checkmark_; }
    // Restyles the row for its checked state (the check mark shows, the title turns medium).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* checkmark_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    bool hovered_ = false;
};
