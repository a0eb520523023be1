#pragma once

#include <QObject>
#include <functional>
#include <memory>

class HistoryBrowserView;
class HistoryStore;
class QAction;
class QMainWindow;
class QToolBar;
class QWidget;

// The Library window: the capture library in an ordinary window, titled after the capture on the
// detail page, with Back in the toolbar only there. Created once by the application delegate and kept;
// closing the window only hides it.
class ScreenshotsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "GlintframeScreenshotsWindowV1";

    // The window paints at once; the program's history (openStore opens it, or throws why it cannot) is
    // opened on the thread pool while the library shows its loading state.
    explicit ScreenshotsWindowController(std::function<HistoryStore()> openStore);
    ~ScreenshotsWindowController() override;

    QWidget* window() const;
    bool isWindowVisible() const;
    void showWindow();
    HistoryBrowserView* browser() const { return browser_; }
    QAction* backAction() const { return backAction_; }
    QToolBar* toolbar() const { return toolbar_; }
    void updateChrome();

Q_SIGNALS:
    // The user closed the window; the application counts its regular windows with this.
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame() const;
    std::unique_ptr<QMainWindow> window_;
    HistoryBrowserView* browser_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QAction* backAction_ = nullptr;
};
