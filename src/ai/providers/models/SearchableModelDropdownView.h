#pragma once

#include "ai/providers/AIModelInfo.h"
#include "ai/providers/AIProviderID.h"

#include "ui/PopoverWindow.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class AccessoryIconButton;
class DropdownButtonControl;
class ModelPickerPopoverViewController;
class ProgressSpinner;

// The compact control with which the user chooses one model of one provider (and, where the model
// offers them, a reasoning effort). It looks like a pop-up button showing the chosen model; clicking
// it opens a searchable popover of the provider's models. Models come from the model service and are
// refreshed from the provider in the background; a refresh that ends after the provider changed is
// dropped and the new provider's own refresh runs. Main thread only.
//
// Embedding: create it, set onModelSelected (and onEffortSelected), then whenever the edited item
// changes set requiresVisionCapableModel, provider (which reloads) and selectedModelID.
class SearchableModelDropdownView : public QWidget {
    Q_OBJECT
public:
    using ModelFetcher = std::function<QCoro::Task<QList<AIModelInfo>>(AIProviderID)>;

    SearchableModelDropdownView(AIProviderID provider, const QString& selectedModelID, bool showsRefreshButton,
                                std::optional<int> width = std::nullopt, QWidget* parent = nullptr);
    ~SearchableModelDropdownView() override;

    AIProviderID provider() const { return provider_; }
    // Even the same provider reloads the list.
    void setProvider(AIProviderID provider);
    QString selectedModelID() const { return selectedModelID_; }
    void setSelectedModelID(const QString& modelID);
    std::optional<AIReasoningEffort> selectedEffort() const { return selectedEffort_; }
    void setSelectedEffort(std::optional<AIReasoningEffort> effort);
    bool requiresVisionCapableModel() const { return requiresVisionCapableModel_; }
    // A change closes an open popover.
    void setRequiresVisionCapableModel(bool required);

    std::function<void(const QString& modelID)> onModelSelected;
    // Told when the user picks an effort, and with none when a new model does not offer the old one.
    std::function<void(std::optional<AIReasoningEffort>)> onEffortSelected;

    const QList<AIModelInfo>& availableModels() const { return availableModels_; }
    bool isLoading() const { return isLoading_; }
    void loadModels();
    void updateDisplay();
    bool canSelectModel(const QString& modelID) const;
    void refresh(bool showSpinner);

    // Where refreshes come from; the shared model service's fetch unless a test sets another.
    void setModelFetcher(ModelFetcher fetcher);

    DropdownButtonControl* dropdownControl() const { return dropdownControl_; }
    AccessoryIconButton* refreshButton() const { return refreshButton_; }
    ProgressSpinner* spinner() const { return spinner_; }
    PopoverWindow* popover() const { return popover_; }
    ModelPickerPopoverViewController* popoverController() const;

private:
    void dropdownClicked();
    void chooseModel(const QString& modelID);
    void chooseEffort(std::optional<AIReasoningEffort> effort);
    void popoverClosed();
    void refreshFinished(AIProviderID provider, bool showSpinner, const std::optional<QList<AIModelInfo>>& models,
                         const QString& error);
    static QCoro::Task<> runRefresh(QPointer<SearchableModelDropdownView> self, ModelFetcher fetcher,
                                    AIProviderID provider, bool showSpinner);

    AIProviderID provider_;
    QString selectedModelID_;
    std::optional<AIReasoningEffort> selectedEffort_;
    bool requiresVisionCapableModel_ = false;
    QList<AIModelInfo> availableModels_;
    bool isLoading_ = false;
    bool showsRefreshButton_;
    std::optional<int> controlWidth_;
    ModelFetcher fetcher_;

    DropdownButtonControl* dropdownControl_;
    AccessoryIconButton* refreshButton_;
    ProgressSpinner* spinner_;
    QPointer<PopoverWindow> popover_;
};
