#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Work that replaces controls (a page built anew, sections made again) waits while a mouse button is
// held over a shown widget: a control answers a press on its release, and one taken away in between
// leaves the user's click doing nothing. Asked for while a button is held, the work runs once every
// button is up again, after the release has reached its control (so the click it ends is run first);
// several asks in that time run it once.
class ReleaseDeferral : public QObject {
public:
    // `widget` is what the work changes (and the deferral's parent): while it is hidden nothing waits.
    ReleaseDeferral(QWidget* widget, std::function<void()> work);

    // Runs the work now, or once the held buttons are released.
    void request();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    std::function<void()> work_;
    bool waiting_ = false;
};
