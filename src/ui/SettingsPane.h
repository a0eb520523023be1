#pragma once

#include <QList>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

// A scrolling settings page: a vertical stack of views, 24 points from the leading edge, as wide as
// the page allows up to contentMaxWidth, and aligned to the leading edge beyond that.
class SettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPane(const QList<QWidget*>& views = {}, int contentMaxWidth = 562, QWidget* parent = nullptr);

    void addArrangedView(QWidget* view);
    void removeAllArrangedViews();

    QScrollArea* scrollView() const { return scrollView_; }
    QWidget* documentView() const { return documentView_; }
    QVBoxLayout* stackView() const { return stack_; }
    QWidget* stackContainer() const { return stackContainer_; }
    int contentMaxWidth() const { return contentMaxWidth_; }

private:
    QScrollArea* scrollView_;
    QWidget* documentView_;
    QWidget* stackContainer_;
    QVBoxLayout* stack_;
    int contentMaxWidth_;
};
