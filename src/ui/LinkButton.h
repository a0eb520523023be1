#pragma once

#include "platform/Appearance.h"

#include <QAbstractButton>

// A borderless text button that reads like a link: secondary text colour that brightens to the label
// colour under the pointer; long titles end in an ellipsis.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& title, QWidget* parent = nullptr);

    QColor currentTextColor() const;
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};
