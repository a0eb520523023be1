#pragma once

#include "ui/AccessoryIconButton.h"

#include <functional>

// The three 22-point icon buttons of the status HUD's outcomes. They share one construction and differ
// only in symbol and label; each reports a click through onClick and does nothing without it.
class HUDIconButton : public AccessoryIconButton {
    Q_OBJECT
public:
    std::function<void()> onClick;

protected:
    HUDIconButton(const QString& symbol, const QString& label, QWidget* parent);
};

class HUDDiscardButton : public HUDIconButton {
    Q_OBJECT
public:
    explicit HUDDiscardButton(QWidget* parent = nullptr);
};

class HUDOpenLinkButton : public HUDIconButton {
    Q_OBJECT
public:
    explicit HUDOpenLinkButton(QWidget* parent = nullptr);
};

// "Show in Files": the saved file selected in the desktop's file manager.
class HUDRevealFileButton : public HUDIconButton {
    Q_OBJECT
public:
    explicit HUDRevealFileButton(QWidget* parent = nullptr);
};
