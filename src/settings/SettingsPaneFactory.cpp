/*
 * Builds a new widget for a settings tab and returns it with its detail-page interface, or null
 * there for a pane without detail pages. Nothing here is cached or given a parent: a second call
 * for the same tab makes a second widget, and the caller must take ownership.
 */
#include "settings/SettingsPaneFactory.h"

#include "ai/actions/ActionStore.h"
#include "ai/providers/models/ModelService.h"
#include "cloud/CloudAccountView.h"
#include "cloud/MCPSettingsView.h"
#include "settings/AIActionsSettingsView.h"
#include "settings/AboutSettingsView.h"
#include "settings/CaptureSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/ProvidersSettingsView.h"
#include "settings/ShortcutsSettingsView.h"

#include <QLabel>

namespace SettingsPaneFactory {
SettingsPaneParts make(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::aiActions: {
        auto* pane = new AIActionsSettingsView(ActionStore::shared(), ModelService::shared());
        // One object fills both fields, converted to each base separately, so the two pointers
        // need not hold the same address.
        return {pane, pane};
    }
    case SettingsTab::general:
        return {new GeneralSettingsView, nullptr};
    case SettingsTab::capture:
        return {new CaptureSettingsView, nullptr};
    case SettingsTab::about:
        return {new AboutSettingsView, nullptr};
    case SettingsTab::shortcuts:
        return {new ShortcutsSettingsView, nullptr};
    case SettingsTab::providers: {
        auto* pane = new ProvidersSettingsView;
        return {pane, pane};
    }
    case SettingsTab::mcp:
        return {new MCPSettingsView, nullptr};
    case SettingsTab::account:
        return {new CloudAccountView, nullptr};
    default:
        break;
    }
    // A tab without a case above, such as history, gets its centred title, so view is not null.
    auto* label = new QLabel(SettingsTabs::title(tab));
    label->setAlignment(Qt::AlignCenter);
    return {label, nullptr};
}
} // namespace SettingsPaneFactory
