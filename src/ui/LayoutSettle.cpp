#include "ui/LayoutSettle.h"

#include <QLayout>
#include <QWidget>

void settleLayouts(QWidget* root) {
    if (!root)
        return;
    // findChildren lists a parent before its children: walked backwards, the inner layouts go first.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
        if (QLayout* layout = (*it)->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
}
