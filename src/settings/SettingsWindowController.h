#pragma once

#include "core/SettingsTab.h"

#include <QObject>
#include <memory>

class QWidget;

// The Settings window. Created once by the application delegate and kept; closing the window only
// unregisters it.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    SettingsWindowController();
    ~SettingsWindowController() override;

    QWidget* window() const;
    bool isWindowVisible() const;
    void showWindow();
    // Selects the tab and titles the window after it; trackView records "settings tab viewed".
    void select(SettingsTab tab, bool trackView);
    SettingsTab selectedTab() const { return selected_; }

Q_SIGNALS:
    // The user closed the window; the application counts its regular windows with this.
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> window_;
    SettingsTab selected_ = SettingsTab::general;
};
