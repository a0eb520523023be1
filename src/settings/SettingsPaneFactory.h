#pragma once

#include "core/SettingsTab.h"

#include <functional>

class QWidget;
class SettingsDetailNavigating;

// Makes the pane a settings tab shows; the window makes each once and keeps it.
struct SettingsPaneParts {
    QWidget* view = nullptr;
    SettingsDetailNavigating* navigating = nullptr; // set for panes with detail pages
};

namespace SettingsPaneFactory {
SettingsPaneParts make(SettingsTab tab);
} // namespace SettingsPaneFactory
