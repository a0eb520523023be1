#pragma once

#include "core/SettingsTab.h"

#include <QListView>
#include <functional>

class QStandardItemModel;

// The settings sidebar: a fixed 210-px list of the account row and the tabs in their sections.
// Header and spacer rows cannot be selected, and the list never has an empty selection.
class SettingsSidebarView : public QListView {
    Q_OBJECT
public:
    enum class RowKind { header, tab, account, spacer };
    static constexpr int fixedWidth = 210;
    static constexpr int kindRole = Qt::UserRole + 1;
    static constexpr int tabRole = Qt::UserRole + 2;
    static constexpr int subtitleRole = Qt::UserRole + 3;

    explicit SettingsSidebarView(QWidget* parent = nullptr);

    std::function<void(SettingsTab)> onSelect;
    // Highlights the tab's row without telling onSelect.
    void selectTab(SettingsTab tab);
    // Rereads the cloud account for the account row.
    void refreshAccount();
    // The row of a tab (the account row for account); -1 for tabs without one (history).
    int rowOf(SettingsTab tab) const;
    QStandardItemModel* rows() const { return model_; }

private:
    QStandardItemModel* model_;
    bool selectingProgrammatically_ = false;
};
