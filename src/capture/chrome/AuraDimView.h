#pragma once

#include <QPainterPath>
#include <QWidget>

// Dims everything but a cut-out: the path is filled with the even-odd rule, so the whole area plus
// the selection rectangle darkens all but the selection. Passive: clicks go through.
class AuraDimView : public QWidget {
    Q_OBJECT
public:
    explicit AuraDimView(QWidget* parent = nullptr);

    void setDimPath(const QPainterPath& path, double alpha);
    const QPainterPath& dimPath() const { return path_; }
    double dimAlpha() const { return alpha_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath path_;
    double alpha_ = 0;
};
