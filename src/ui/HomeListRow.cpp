/*
 * Builds a fixed-height row from a symbol and a title, passing the click callback to the base
 * class. The constructor applies the first background itself, and applyAppearance recomputes it
 * from the current hover state and appearance.
 */
#include "ui/HomeListRow.h"

#include "platform/IconSet.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QBoxLayout>

HomeListRow::HomeListRow(const QString& symbol, const QString& title, const DynamicColor& tint,
                         std::function<void()> onClick, QWidget* parent)
    : HomeClickableView(std::move(onClick), parent) {
    setCornerRadius(6);
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A name the icon set lacks falls back to a known symbol, so the row keeps its icon.
    const QString shown = IconSet::contains(symbol) ? symbol : QStringLiteral("sparkles");
    icon_ = new SymbolView(shown, 13, SymbolWeight::regular, tint);
    icon_->setFixedSize(18, 18);
    title_ = new SystemLabel(title, 13);
    title_->setTailTruncation(true);
    // A long title is cut rather than widening the row.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 1, Qt::AlignVCenter);

    setText(title);
    setAccessibleName(title);
    applyAppearance();
}

void HomeListRow::applyAppearance() {
    setBackground(isHovered() ? DynamicColor(SystemColor::label, 0.05).resolve(Appearance::isDark(this))
                              : QColor(Qt::transparent));
}
