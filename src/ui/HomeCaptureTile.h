#pragma once

#include "ui/HomeClickableView.h"

class SymbolView;
class SystemLabel;

// A capture tile of the Home window: symbol, title and the shortcut (or hint) below it.
class HomeCaptureTile : public HomeClickableView {
    Q_OBJECT
public:
    HomeCaptureTile(const QString& title, const QString& symbol, const QString& subtitle, bool isProminent,
                    std::function<void()> onClick, QWidget* parent = nullptr);

    bool isProminent() const { return prominent_; }
    SymbolView* iconView() const { return icon_; }
    SystemLabel* titleLabel() const { return title_; }
    SystemLabel* subtitleLabel() const { return subtitle_; }
    void applyAppearance() override;

private:
    bool prominent_;
    SymbolView* icon_;
    SystemLabel* title_;
    SystemLabel* subtitle_;
};
