#include "ui/HomeSectionHost.h"

#include <QBoxLayout>

HomeSectionHost::HomeSectionHost(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void HomeSectionHost::setContent(QWidget* view) {
    auto* l = layout();
    while (QLayoutItem* item = l->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    content_ = view;
    if (view) {
        l->addWidget(view);
        // A layout shows a new child of a visible parent only later; show it now so the rebuilt
        // section is there for the very next paint.
        view->show();
    }
}
