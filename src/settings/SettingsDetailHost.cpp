#include "settings/SettingsDetailHost.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "ui/SettingsDetailNavigating.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

SettingsDetailHost::SettingsDetailHost(QWidget* pane, SettingsDetailNavigating* navigating, QWidget* parent)
    : QWidget(parent), pane_(pane), navigating_(navigating) {
    bar_ = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(16, 8, 16, 0);
    backButton_ = new QPushButton(bar_);
    backButton_->setObjectName(QStringLiteral("SettingsBackButton"));
    backButton_->setFlat(true);
    backButton_->setFont(Appearance::systemFont(13, QFont::DemiBold));
    backButton_->setIcon(IconSet::icon(QStringLiteral("chevron.left"), Appearance::color(SystemColor::label, this), 13,
                                       SymbolWeight::semibold));
    backButton_->setToolTip(QStringLiteral("Back"));
    barLayout->addWidget(backButton_);
    barLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(pane_, 1);
    connect(backButton_, &QPushButton::clicked, this, [this] { navigating_->returnToList(); });
    navigating_->onDetailNavigationChange = [this] { updateBar(); };
    updateBar();
}

void SettingsDetailHost::updateBar() {
    const std::optional<QString> title = navigating_->detailNavigationTitle();
    bar_->setVisible(title.has_value());
    backButton_->setText(title.value_or(QString()));
    backButton_->setAccessibleName(QStringLiteral("Back to list"));
}
