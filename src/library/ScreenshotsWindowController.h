#pragma once

#include <QObject>
#include <memory>

class QWidget;

// The Library window. Created once by the application delegate and kept; closing the window only
// unregisters it.
class ScreenshotsWindowController : public QObject {
    Q_OBJECT
public:
    ScreenshotsWindowController();
    ~ScreenshotsWindowController() override;

    QWidget* window() const;
    bool isWindowVisible() const;
    void showWindow();

Q_SIGNALS:
    // The user closed the window; the application counts its regular windows with this.
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> window_;
    bool shownOnce_ = false;
};
