#pragma once

#include <QWidget>

class QPushButton;
class SettingsDetailNavigating;

// A settings pane with detail pages, under a bar whose back button (titled with the detail page's
// title) returns to the list; the bar is hidden while the list shows.
class SettingsDetailHost : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of pane; navigating is the same object seen as its navigation interface.
    SettingsDetailHost(QWidget* pane, SettingsDetailNavigating* navigating, QWidget* parent = nullptr);

    QWidget* pane() const { return pane_; }
    QPushButton* backButton() const { return backButton_; }
    void updateBar();

private:
    QWidget* pane_;
    SettingsDetailNavigating* navigating_;
    QWidget* bar_;
    QPushButton* backButton_;
};
