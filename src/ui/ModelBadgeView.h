#pragma once

#include <QWidget>

class QLabel;

// A small rounded badge with a model name, cut in the middle when longer than 140 points.
class ModelBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit ModelBadgeView(QWidget* parent = nullptr);

    // Shows the trimmed name; a blank one hides the badge.
    void configure(const QString& model);
    QString text() const { return model_; }
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElided();

    QLabel* label_;
    QString model_;
};
