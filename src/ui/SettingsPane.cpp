/*
 * Nests a width-capped stack inside a document widget inside a scroll area, all built once in the
 * constructor. Views given at construction and views added later take the same path through
 * addArrangedView, and the layout makes them children of the container. removeAllArrangedViews
 * empties the stack but keeps the layout, so the pane can be filled again.
 */
#include "ui/SettingsPane.h"

#include <QBoxLayout>
#include <QScrollArea>

SettingsPane::SettingsPane(const QList<QWidget*>& views, int contentMaxWidth, QWidget* parent)
    : QWidget(parent), contentMaxWidth_(contentMaxWidth) {
    resize(610, 600);
    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(true);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->setAutoFillBackground(false);
    scrollView_->viewport()->setAutoFillBackground(false);

    documentView_ = new QWidget;
    documentView_->setAutoFillBackground(false);
    stackContainer_ = new QWidget;
    stackContainer_->setMaximumWidth(contentMaxWidth);
    stack_ = new QVBoxLayout(stackContainer_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(20);

    // Leading 24, top 4, bottom 24; the trailing margin only bounds the stack, it never pushes it.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The container grows first, up to its maximum width. At the initial width of 610 the two
    // margins of 24 leave 562, exactly the default cap.
    row->addWidget(stackContainer_, 1);
    row->addStretch(0);
    auto* doc = new QVBoxLayout(documentView_);
    doc->setContentsMargins(24, 4, 24, 24);
    doc->setSpacing(0);
    doc->addLayout(row);
    doc->addStretch(1);
    scrollView_->setWidget(documentView_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrollView_);

    for (QWidget* v : views)
        addArrangedView(v);
}

void SettingsPane::addArrangedView(QWidget* view) {
    stack_->addWidget(view);
}

void SettingsPane::removeAllArrangedViews() {
    // takeAt hands over the layout item but leaves the widget a child of the container, so the
    // widget is hidden at once and deleted later, from the event loop. A view can therefore
    // trigger its own removal.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}
