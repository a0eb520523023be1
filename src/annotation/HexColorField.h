#pragma once

#include <QWidget>

class QLineEdit;

// The rounded entry box of a colour's hexadecimal code: a plain line edit inside a themed frame that
// is emphasised while the user edits. Its owner connects the line edit and flips `isEditing`.
class HexColorField : public QWidget {
    Q_OBJECT
public:
    explicit HexColorField(QWidget* parent = nullptr);

    QLineEdit* textField() const { return textField_; }
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    void updateAppearance();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* textField_;
    bool editing_ = false;
};
