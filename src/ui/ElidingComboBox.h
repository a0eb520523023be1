#pragma once

#include <QComboBox>

// A pop-up button of a fixed width whose chosen title ends in an ellipsis when it is longer than the
// button, instead of being cut in the middle of a letter.
class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // The title as the button draws it now, and where.
    QString shownText() const;
    QRect textRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
