#pragma once

#include "ai/providers/AIProviderID.h"
#include "ai/providers/models/ModelListModel.h"
#include "ai/providers/models/ModelSearch.h"

#include "ui/PopoverWindow.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class AccessoryIconButton;
class ModelService;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QWidget;

// The content of the model picker's popover: one provider's models in a searchable list with a
// favourites section, a vision-only filter, a refresh button, the reasoning efforts of the chosen
// model, a custom entry for a typed id, and a count line. It chooses nothing itself: it reports the
// chosen id and effort and leaves closing and storing to the picker. Main thread only.
class ModelPickerPopoverViewController : public QWidget {
    Q_OBJECT
public:
    using SelectHandler = std::function<void(const QString& modelID)>;
    using EffortHandler = std::function<void(std::optional<AIReasoningEffort>)>;

    ModelPickerPopoverViewController(AIProviderID provider, const QString& currentModelID,
                                     const QList<AIModelInfo>& allModels, bool requiresVisionCapableModel,
                                     std::function<void()> onRefreshRequested, SelectHandler onSelect,
                                     QWidget* parent = nullptr);
    ~ModelPickerPopoverViewController() override;

    // The popover that shows this controller; Escape closes it.
    QPointer<PopoverWindow> popover;
    // Told when the controller's view is about to disappear.
    std::function<void()> onClosed;

    // The chosen model's efforts: shown under the list when it offers any. Absent means the provider's
    // own default.
    void setEffortChoice(std::optional<AIReasoningEffort> effort, EffortHandler onEffortSelected);

    // Replaces the models (after a refresh) and rebuilds the rows, keeping the search and the filter.
    void setAllModels(const QList<AIModelInfo>& models);
    const QList<AIModelInfo>& allModels() const { return allModels_; }
    void rebuildItems();
    // Shows why the last refresh failed; the next rebuild with new models clears it.
    void showRefreshError(const QString& message);

    const QList<ModelListItem>& items() const;
    QLineEdit* searchField() const { return searchField_; }
    QListView* tableView() const { return tableView_; }
    AccessoryIconButton* visionFilterButton() const { return visionFilterButton_; }
    AccessoryIconButton* refreshButton() const { return refreshButton_; }
    QLabel* countLabel() const { return countLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLabel* emptyLabel() const { return emptyLabel_; }
    QWidget* effortStrip() const { return effortStrip_; }
    bool visionOnly() const { return visionOnly_; }
    int selectedRow() const;

    void confirmSelection();
    void selectFirstSelectableRow(int start);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildLayout();
    void toggleVisionFilter();
    void rebuildSearchIndex();
    void rebuildEffortStrip();
    void updateEmptyState(int listed);
    bool handleSearchKey(int key);

    AIProviderID provider_;
    QString currentModelID_;
    QList<AIModelInfo> allModels_;
    std::vector<ModelSearchText> searchTexts_; // one per model of allModels_, computed when they change
    QSet<QString> lowerIDs_;
    bool requiresVisionCapableModel_;
    std::function<void()> onRefreshRequested_;
    SelectHandler onSelect_;
    EffortHandler onEffortSelected_;
    std::optional<AIReasoningEffort> effort_;
    bool visionOnly_;

    ModelListModel* model_;
    QLineEdit* searchField_;
    AccessoryIconButton* visionFilterButton_;
    AccessoryIconButton* refreshButton_;
    QListView* tableView_;
    QLabel* emptyLabel_;
    QWidget* effortStrip_;
    QButtonGroup* effortButtons_;
    QLabel* countLabel_;
    QLabel* errorLabel_;
};
