/*
 * Builds the icon buttons on one shared constructor that turns clicked() into a call of onClick;
 * the subclasses supply only a symbol and a label.
 */
#include "ui/HUDAccessoryButtons.h"

HUDIconButton::HUDIconButton(const QString& symbol, const QString& label, QWidget* parent)
    : AccessoryIconButton(symbol, label, label, 12, SymbolWeight::medium, 22, parent) {
    setFocusPolicy(Qt::NoFocus);
    // onClick is read at each click, so it can be set or replaced after construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

HUDDiscardButton::HUDDiscardButton(QWidget* parent)
    : HUDIconButton(QStringLiteral("xmark"), QStringLiteral("Discard"), parent) {}

HUDOpenLinkButton::HUDOpenLinkButton(QWidget* parent)
    : HUDIconButton(QStringLiteral("arrow.up.right"), QStringLiteral("Open share link"), parent) {}

HUDRevealFileButton::HUDRevealFileButton(QWidget* parent)
    : HUDIconButton(QStringLiteral("folder"), QStringLiteral("Show in Files"), parent) {}
