/*
 * Stacks settings panes under one shared header bar, which shows either the current pane's title
 * or a back button while that pane has a detail open. Panes that can open details are also kept in
 * a map from widget to navigation interface, and the bar asks the current one for its detail title
 * on each update. Updates come from switching panes and from the callback installed in each such
 * pane, so a pane has to be added before it is shown.
 */
#include "settings/SettingsDetailHost.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "ui/SettingsDetailNavigating.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

SettingsDetailHost::SettingsDetailHost(QWidget* parent) : QWidget(parent) {
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("SettingsHeader"));
    bar_->setFixedHeight(44);
    auto* barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(16, 8, 16, 0);
    backButton_ = new QPushButton(bar_);
    backButton_->setObjectName(QStringLiteral("SettingsBackButton"));
    backButton_->setFlat(true);
    backButton_->setFont(Appearance::systemFont(13, QFont::DemiBold));
    backButton_->setIcon(IconSet::icon(QStringLiteral("chevron.left"), Appearance::color(SystemColor::label, this), 13,
                                       SymbolWeight::semibold));
    backButton_->setToolTip(QStringLiteral("Back (Ctrl+[)"));
    backButton_->setAccessibleName(QStringLiteral("Back to list"));
    titleLabel_ = new QLabel(bar_);
    titleLabel_->setObjectName(QStringLiteral("SettingsTitle"));
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(Appearance::systemFont(15, QFont::DemiBold));
    barLayout->addWidget(backButton_);
    barLayout->addWidget(titleLabel_);
    barLayout->addStretch(1);
    stack_ = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(stack_, 1);
    connect(backButton_, &QPushButton::clicked, this, &SettingsDetailHost::returnToList);
    // With no pane and no title yet, this hides the bar.
    updateBar();
}

SettingsDetailHost::SettingsDetailHost(QWidget* pane, SettingsDetailNavigating* navigating, QWidget* parent)
    : SettingsDetailHost(parent) {
    addPane(pane, navigating);
    // The empty title keeps the bar hidden until the pane opens a detail.
    showPane(pane, QString());
}

void SettingsDetailHost::addPane(QWidget* pane, SettingsDetailNavigating* navigating) {
    stack_->addWidget(pane);
    track(pane, navigating);
}

void SettingsDetailHost::track(QWidget* pane, SettingsDetailNavigating* navigating) {
    if (!navigating)
        return;
    navigating_.insert(pane, navigating);
    // A change in a hidden pane can be ignored, because showPane reads its detail title afresh.
    // This assignment replaces any callback set earlier.
    navigating->onDetailNavigationChange = [this, pane] {
        if (stack_->currentWidget() == pane)
            updateBar();
    };
}

void SettingsDetailHost::replacePane(QWidget* old, QWidget* pane, SettingsDetailNavigating* navigating) {
    // Both values must be read before the removal, which changes the current widget and the
    // indexes. Replacing index 1 of three panes inserts the new one at 1 again; an unknown old
    // pane gives -1, so the new one is appended.
    const bool wasCurrent = stack_->currentWidget() == old;
    const int index = stack_->indexOf(old);
    navigating_.remove(old);
    stack_->removeWidget(old);
    old->deleteLater();
    stack_->insertWidget(index < 0 ? stack_->count() : index, pane);
    track(pane, navigating);
    if (wasCurrent)
        showPane(pane, title_);
}

void SettingsDetailHost::showPane(QWidget* pane, const QString& title) {
    title_ = title;
    stack_->setCurrentWidget(pane);
    updateBar();
}

void SettingsDetailHost::returnToList() {
    // The bar is not updated here: it follows when the pane reports the change through its
    // callback.
    if (auto* navigating = currentNavigating())
        navigating->returnToList();
}

QWidget* SettingsDetailHost::pane() const {
    return stack_->currentWidget();
}

SettingsDetailNavigating* SettingsDetailHost::currentNavigating() const {
    return navigating_.value(stack_->currentWidget(), nullptr);
}

void SettingsDetailHost::updateBar() {
    const auto* navigating = currentNavigating();
    const std::optional<QString> detail = navigating ? navigating->detailNavigationTitle() : std::nullopt;
    // A detail title wins over the pane title: with both set, only the back button shows, labelled
    // with the detail title.
    bar_->setVisible(detail.has_value() || !title_.isEmpty());
    backButton_->setVisible(detail.has_value());
    backButton_->setText(detail.value_or(QString()));
    titleLabel_->setVisible(!detail.has_value());
    titleLabel_->setText(title_);
}
