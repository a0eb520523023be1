/*
 * Stacks a symbol, a title and a subtitle in a column and chooses the tile's background. Clicks,
 * hover and painting come from the base class, which calls applyAppearance() again when the
 * pointer enters or leaves and when the appearance changes.
 */
#include "ui/HomeCaptureTile.h"

#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QBoxLayout>

HomeCaptureTile::HomeCaptureTile(const QString& title, const QString& symbol, const QString& subtitle,
                                 bool isProminent, std::function<void()> onClick, QWidget* parent)
    : HomeClickableView(std::move(onClick), parent), prominent_(isProminent) {
    setCornerRadius(10);
    icon_ = new SymbolView(symbol, 18, SymbolWeight::regular,
                           isProminent ? DynamicColor(SystemColor::orange) : DynamicColor(SystemColor::label));
    icon_->setFixedSize(icon_->sizeHint());
    title_ = new SystemLabel(title, 13, QFont::Medium);
    subtitle_ = new SystemLabel(subtitle, 11, QFont::Normal, SystemColor::secondaryLabel);
    for (SystemLabel* l : {title_, subtitle_}) {
        l->setTailTruncation(true);
        // An ignored width lets the layout make the labels narrower than their text, so a long
        // title is truncated instead of widening the tile.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(4);
    stack->addWidget(icon_, 0, Qt::AlignLeft);
    stack->addSpacing(6); // 10 after the icon in all
    stack->addWidget(title_);
    stack->addWidget(subtitle_);

    // The base class paints no text, so this does not draw the title a second time.
    setText(title);
    setAccessibleName(title + QStringLiteral(", ") + subtitle);
    // The background is transparent until this first call.
    applyAppearance();
}

void HomeCaptureTile::applyAppearance() {
    const bool dark = Appearance::isDark(this);
    const bool hover = isHovered();
    qreal alpha;
    // Hover and dark mode each raise the alpha: a prominent tile goes from 0.12 to 0.18 in light
    // mode and from 0.2 to 0.28 in dark.
    if (prominent_)
        alpha = hover ? (dark ? 0.28 : 0.18) : (dark ? 0.2 : 0.12);
    else
        alpha = hover ? (dark ? 0.1 : 0.08) : (dark ? 0.06 : 0.04);
    setBackground(DynamicColor(prominent_ ? SystemColor::orange : SystemColor::label, alpha).resolve(dark));
}
