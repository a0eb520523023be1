#pragma once

#include <QString>
#include <functional>
#include <optional>

// Panes that push detail pages (one list page, one titled detail page at a time).
class SettingsDetailNavigating {
public:
    virtual ~SettingsDetailNavigating() = default;
    // None while the list page shows; otherwise the detail page's title.
    virtual std::optional<QString> detailNavigationTitle() const = 0;
    // Called whenever the pane shows or leaves a detail page.
    std::function<void()> onDetailNavigationChange;
    // Leaves a shown detail page for the list page and reports the change; otherwise does nothing.
    virtual void returnToList() = 0;
};
