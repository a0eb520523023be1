#pragma once

#include "core/SettingsTab.h"

#include <QHash>
#include <QObject>
#include <memory>
#include <optional>

class QMainWindow;
class QWidget;
class SettingsDetailHost;
class SettingsSidebarView;

// The Settings window: the sidebar of tabs beside a header over the shown pane. Created once by the
// application delegate and kept; closing the window only hides it and unregisters it. Each pane is
// made on its tab's first showing and kept; only AI Actions is made anew on a cloud sign-in change.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* frameAutosaveKey = "GlintframeSettingsWindowV2";

    SettingsWindowController();
    ~SettingsWindowController() override;

    QWidget* window() const;
    bool isWindowVisible() const;
    void showWindow();
    // Shows the tab's pane on its list page and titles the window after it; trackView records
    // "settings tab viewed". The history tab belongs to the Library window and is ignored here.
    void select(SettingsTab tab, bool trackView);
    SettingsTab selectedTab() const { return selected_; }
    // The tab's pane once it was shown, else null.
    QWidget* pane(SettingsTab tab) const { return panes_.value(int(tab), nullptr); }
    SettingsSidebarView* sidebar() const { return sidebar_; }
    SettingsDetailHost* content() const { return content_; }

Q_SIGNALS:
    // The user closed the window; the application counts its regular windows with this.
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* paneFor(SettingsTab tab);
    void cloudAuthChanged();
    void saveFrame();

    std::unique_ptr<QMainWindow> window_;
    bool frameRestored_ = false;
    SettingsSidebarView* sidebar_ = nullptr;
    SettingsDetailHost* content_ = nullptr;
    QHash<int, QWidget*> panes_;
    SettingsTab selected_ = SettingsTab::general;
    std::optional<SettingsTab> current_;
};
