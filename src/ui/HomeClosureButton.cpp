/*
 * Routes clicked() to performHandler(), which can also be called directly and does nothing when no
 * handler is set.
 */
#include "ui/HomeClosureButton.h"

HomeClosureButton::HomeClosureButton(const QString& title, std::function<void(HomeClosureButton*)> h,
                                     QWidget* parent)
    : QPushButton(title, parent), handler(std::move(h)) {
    connect(this, &QPushButton::clicked, this, &HomeClosureButton::performHandler);
}

void HomeClosureButton::performHandler() {
    if (handler)
        handler(this);
}
