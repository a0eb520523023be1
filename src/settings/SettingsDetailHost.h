#pragma once

#include <QHash>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class SettingsDetailNavigating;

// The settings content area: a header over a stack of panes. The header shows the pane's title; while
// a pane with detail pages shows one, it shows instead a back button titled with the detail page's
// title, which returns to the list. Without a pane title the header is hidden on list pages.
class SettingsDetailHost : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDetailHost(QWidget* parent = nullptr);
    // One pane with detail pages. Takes ownership of pane; navigating is the same object seen as its
    // navigation interface.
    SettingsDetailHost(QWidget* pane, SettingsDetailNavigating* navigating, QWidget* parent = nullptr);

    // Adds a pane (taking ownership); navigating may be null for panes without detail pages.
    void addPane(QWidget* pane, SettingsDetailNavigating* navigating);
    // Replaces a pane by another in the same place (deleting the old one).
    void replacePane(QWidget* old, QWidget* pane, SettingsDetailNavigating* navigating);
    void showPane(QWidget* pane, const QString& title);
    // Leaves the shown pane's detail page, if any.
    void returnToList();

    QWidget* pane() const;
    QPushButton* backButton() const { return backButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QStackedWidget* stack() const { return stack_; }
    void updateBar();

private:
    void track(QWidget* pane, SettingsDetailNavigating* navigating);
    SettingsDetailNavigating* currentNavigating() const;

    QStackedWidget* stack_;
    QHash<QWidget*, SettingsDetailNavigating*> navigating_;
    QString title_;
    QWidget* bar_;
    QPushButton* backButton_;
    QLabel* titleLabel_;
};
