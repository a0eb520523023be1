#pragma once

#include <QObject>
#include <memory>

class QMainWindow;
class QToolBar;
class HomeView;

// Owns the Home (launcher) window: a titled, resizable window showing the Home view under a toolbar
// whose one button opens Settings. Created once by the application delegate and reused; closing the
// window only unregisters it as an open window. Its frame is saved and restored across launches.
class HomeWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* frameAutosaveName = "GlintframeLauncherWindowV1";
    static constexpr const char* toolbarIdentifier = "GlintframeLauncherToolbar";
    static constexpr const char* settingsItemIdentifier = "GlintframeLauncherSettings";

    HomeWindowController();
    ~HomeWindowController() override;

    QMainWindow* window() const { return window_.get(); }
    HomeView* homeView() const { return homeView_; }
    QToolBar* toolbar() const { return toolbar_; }
    bool isWindowVisible() const;
    // Shows, raises and activates the window (the delegate registers it as open first).
    void showWindow();
    void settingsClicked();
    // Keeps the window's frame for the next launch (also done when it closes or hides).
    void saveFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreFrame();

    std::unique_ptr<QMainWindow> window_;
    QToolBar* toolbar_ = nullptr;
    HomeView* homeView_ = nullptr;
    bool frameRestored_ = false;
};
