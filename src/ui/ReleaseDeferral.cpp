#include "ui/ReleaseDeferral.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

ReleaseDeferral::ReleaseDeferral(QWidget* widget, std::function<void()> work)
    : QObject(widget), widget_(widget), work_(std::move(work)) {}

void ReleaseDeferral::request() {
    if (QGuiApplication::mouseButtons() != Qt::NoButton && widget_->isVisible()) {
        if (!waiting_) {
            waiting_ = true;
            qApp->installEventFilter(this);
        }
        return;
    }
    work_();
}

bool ReleaseDeferral::eventFilter(QObject* watched, QEvent* event) {
    if (waiting_ && event->type() == QEvent::MouseButtonRelease && QGuiApplication::mouseButtons() == Qt::NoButton) {
        // The release is on its way to its control: the work runs in the next turn, after the click.
        waiting_ = false;
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { request(); });
    }
    return QObject::eventFilter(watched, event);
}
