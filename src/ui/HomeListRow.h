#pragma once

#include "platform/Appearance.h"
#include "ui/HomeClickableView.h"

class SymbolView;
class SystemLabel;

// A 32-point list row of the Home window: a tinted symbol and a title.
class HomeListRow : public HomeClickableView {
    Q_OBJECT
public:
    HomeListRow(const QString& symbol, const QString& title, const DynamicColor& tint, std::function<void()> onClick,
                QWidget* parent = nullptr);

    SymbolView* iconView() const { return icon_; }
    SystemLabel* titleLabel() const { return title_; }
    void applyAppearance() override;

private:
    SymbolView* icon_;
    SystemLabel* title_;
};
