#pragma once

#include <QWidget>

// A plain slot of the Home page whose content is replaced as a whole on every rebuild.
class HomeSectionHost : public QWidget {
    Q_OBJECT
public:
    explicit HomeSectionHost(QWidget* parent = nullptr);

    // Removes (and deletes) what the host held and pins view to all four edges.
    void setContent(QWidget* view);
    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
};
