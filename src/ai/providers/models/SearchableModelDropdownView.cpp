/*
 * Shows the chosen model on a button and lets the user pick another from a popover. The cached
 * list is shown first; refresh then starts the coroutine runRefresh, whose result comes back
 * through refreshFinished to the button and to an existing popover. isLoading_ keeps it to one
 * fetch at a time, also across a change of provider. Picks made in the popover go through
 * chooseModel and chooseEffort, which update the view and tell the host, while the public setters
 * only update the view.
 */
#include "ai/providers/models/SearchableModelDropdownView.h"

#include "ai/providers/models/DropdownButtonControl.h"
#include "ai/providers/models/ModelPickerPopoverViewController.h"
#include "ai/providers/models/ModelService.h"
#include "platform/UserFacingError.h"
#include "ui/AccessoryIconButton.h"
#include "ui/PopoverWindow.h"
#include "ui/ProgressSpinner.h"

#include <QHBoxLayout>

SearchableModelDropdownView::SearchableModelDropdownView(AIProviderID provider, const QString& selectedModelID,
                                                         bool showsRefreshButton, std::optional<int> width,
                                                         QWidget* parent)
    : QWidget(parent), provider_(provider), selectedModelID_(selectedModelID), showsRefreshButton_(showsRefreshButton),
      controlWidth_(width), fetcher_([](AIProviderID p) { return ModelService::shared().fetchModels(p); }),
      dropdownControl_(new DropdownButtonControl(this)),
      refreshButton_(new AccessoryIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Fetch Models"),
                                             QStringLiteral("Fetch latest models from provider"), 12,
                                             SymbolWeight::medium, 22, this)),
      spinner_(new ProgressSpinner(16, this)) {
    setObjectName(QStringLiteral("SearchableModelDropdown"));
    // The 268 is just a starting size; the width is fixed only when the caller gave one.
    resize(width.value_or(268), 24);
    if (controlWidth_)
        setFixedWidth(*controlWidth_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(dropdownControl_, 1);
    connect(dropdownControl_, &DropdownButtonControl::activated, this, [this] { dropdownClicked(); });
    if (showsRefreshButton_) {
        row->addWidget(refreshButton_);
        row->addWidget(spinner_);
        connect(refreshButton_, &QAbstractButton::clicked, this, [this] { refresh(true); });
    } else {
        // The button exists even when it is not wanted, so refreshButton() is never null. It is
        // outside the layout then and must be hidden.
        refreshButton_->hide();
    }
    spinner_->hide();
    updateDisplay();
    // Comes last because it may start a fetch at once, which needs the fetcher and the child
    // widgets in place.
    loadModels();
}

SearchableModelDropdownView::~SearchableModelDropdownView() {
    if (popover_)
        popover_->deleteLater();
}

// Null before the first popover is opened or once it has been destroyed, so callers must check. A
// popover that is closed but not yet destroyed still yields its controller.
ModelPickerPopoverViewController* SearchableModelDropdownView::popoverController() const {
    return popover_ ? qobject_cast<ModelPickerPopoverViewController*>(popover_->contentWidget()) : nullptr;
}

// Takes effect with the next refresh; one already running holds its own copy of the old fetcher.
void SearchableModelDropdownView::setModelFetcher(ModelFetcher fetcher) {
    fetcher_ = std::move(fetcher);
}

// The selected id is left as it was, so the host sets the new one itself. If a fetch for the old
// provider is still running, refreshFinished starts the one for the new provider.
void SearchableModelDropdownView::setProvider(AIProviderID provider) {
    provider_ = provider;
    loadModels();
}

void SearchableModelDropdownView::setSelectedModelID(const QString& modelID) {
    selectedModelID_ = modelID;
    updateDisplay();
}

void SearchableModelDropdownView::setSelectedEffort(std::optional<AIReasoningEffort> effort) {
    selectedEffort_ = effort;
    updateDisplay();
}

void SearchableModelDropdownView::setRequiresVisionCapableModel(bool required) {
    if (required == requiresVisionCapableModel_)
        return;
    requiresVisionCapableModel_ = required;
    // The open popover was built with the old requirement and would go on offering models by it.
    if (popover_ && popover_->isShown())
        popover_->close();
}

void SearchableModelDropdownView::loadModels() {
    availableModels_ = ModelService::shared().cachedModels(provider_);
    updateDisplay();
    // Other providers make do with the cached list until the user clicks the dropdown or the
    // refresh button.
    if (provider_ == AIProviderID::glintframe && !isLoading_)
        refresh(false);
}

// The title is the model's name if the list has the id, otherwise the id itself, and a prompt if
// nothing is selected. Must run after each change to the selection, the effort or the list.
void SearchableModelDropdownView::updateDisplay() {
    const bool favorite = ModelService::shared().favoriteModelIDs(provider_).contains(selectedModelID_);
    QString title = selectedModelID_.isEmpty() ? QStringLiteral("Select model…") : selectedModelID_;
    for (const AIModelInfo& m : availableModels_) {
        if (m.id == selectedModelID_) {
            title = m.name;
            break;
        }
    }
    dropdownControl_->setModelTitle(title, favorite,
                                    selectedEffort_ ? AIReasoningEfforts::displayName(*selectedEffort_) : QString());
    dropdownControl_->setToolTip(selectedModelID_);
}

// Without the vision requirement any id is accepted, even one not in the list. With it, an id
// missing from the list is refused, since nothing is known about its abilities.
bool SearchableModelDropdownView::canSelectModel(const QString& modelID) const {
    if (!requiresVisionCapableModel_)
        return true;
    for (const AIModelInfo& m : availableModels_)
        if (m.id == modelID && m.isVisionCapable)
            return true;
    return false;
}

void SearchableModelDropdownView::refresh(bool showSpinner) {
    if (isLoading_)
        return;
    // Must be set before runRefresh: a QCoro task runs at once up to its first suspension, so a
    // fetcher that has its answer ready can reach refreshFinished within this call.
    isLoading_ = true;
    if (showSpinner && showsRefreshButton_) {
        refreshButton_->hide();
        spinner_->show();
        spinner_->startAnimation();
    }
    runRefresh(QPointer(this), fetcher_, provider_, showSpinner);
}

// Static, with every argument passed by value, because the view may be destroyed while the fetch
// is awaited. The copies live in the coroutine's frame, and the view is touched only through self
// after the check at the end.
QCoro::Task<> SearchableModelDropdownView::runRefresh(QPointer<SearchableModelDropdownView> self, ModelFetcher fetcher,
                                                      AIProviderID provider, bool showSpinner) {
    std::optional<QList<AIModelInfo>> models;
    QString error;
    try {
        auto fetched = co_await fetcher(provider);
        models = std::move(fetched);
    } catch (const UserFacingError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (self)
        self->refreshFinished(provider, showSpinner, models, error);
}

void SearchableModelDropdownView::refreshFinished(AIProviderID provider, bool showSpinner,
                                                  const std::optional<QList<AIModelInfo>>& models,
                                                  const QString& error) {
    // Uses the same condition as refresh, so a quiet refresh leaves button and spinner alone.
    if (showSpinner && showsRefreshButton_) {
        spinner_->stopAnimation();
        spinner_->hide();
        refreshButton_->show();
    }
    // Must be cleared before the provider check, or the refresh started there would return at
    // once. Only the provider at the end counts: after a switch away and back, the result is still
    // accepted.
    isLoading_ = false;
    if (provider != provider_) {
        // The user moved to another provider meanwhile: this list is not theirs to show. (The fetch has
        // cached it for its own provider.) Fetch the provider now shown instead.
        refresh(showSpinner);
        return;
    }
    ModelPickerPopoverViewController* controller = popoverController();
    // On failure the old list stays in use, and the error is shown only if there is a popover to
    // show it in.
    if (!models) {
        if (controller)
            controller->showRefreshError(error);
        return;
    }
    availableModels_ = *models;
    updateDisplay();
    if (controller)
        controller->setAllModels(availableModels_);
}

void SearchableModelDropdownView::dropdownClicked() {
    if (popover_ && popover_->isShown()) {
        popover_->close();
        return;
    }
    // Every opening asks for a fresh list. The popover starts with the models at hand, and
    // refreshFinished passes the new ones to it when they arrive.
    if (!isLoading_)
        refresh(false);

    // The callbacks below are kept by the controller and could be called after this view is gone,
    // so they hold a guarded pointer instead of this.
    QPointer<SearchableModelDropdownView> self(this);
    auto* controller = new ModelPickerPopoverViewController(
        provider_, selectedModelID_, availableModels_, requiresVisionCapableModel_,
        [self] {
            if (self)
                self->refresh(true);
        },
        [self](const QString& id) {
            if (self)
                self->chooseModel(id);
        });
    // The effort choice is offered only if the host listens for it, so onEffortSelected must be
    // set before the popover opens.
    if (onEffortSelected)
        controller->setEffortChoice(selectedEffort_, [self](std::optional<AIReasoningEffort> effort) {
            if (self)
                self->chooseEffort(effort);
        });
    // A closed popover is kept until the next one replaces it here.
    if (popover_)
        popover_->deleteLater();
    auto* popover = new PopoverWindow(this);
    popover->setObjectName(QStringLiteral("ModelPickerPopoverWindow"));
    popover->setContentWidget(controller);
    controller->popover = popover;
    controller->onClosed = [self] {
        if (self)
            self->popoverClosed();
    };
    popover_ = popover;
    dropdownControl_->setOpen(true);
    popover->showRelativeTo(dropdownControl_, dropdownControl_->rect(), PopoverWindow::Edge::below);
}

// A refused model leaves the popover open. The host hears of the model first and of a dropped
// effort second, so the cleared effort applies to the new model.
void SearchableModelDropdownView::chooseModel(const QString& modelID) {
    if (!canSelectModel(modelID))
        return;
    setSelectedModelID(modelID);
    if (onModelSelected)
        onModelSelected(modelID);
    // With xhigh chosen, a new model that offers only low, medium and high clears the effort
    // instead of moving it to the nearest level.
    if (selectedEffort_ &&
        !ModelService::reasoningEfforts(availableModels_, provider_, modelID).contains(*selectedEffort_))
        chooseEffort(std::nullopt);
    if (popover_)
        popover_->close();
}

void SearchableModelDropdownView::chooseEffort(std::optional<AIReasoningEffort> effort) {
    setSelectedEffort(effort);
    if (onEffortSelected)
        onEffortSelected(effort);
}

void SearchableModelDropdownView::popoverClosed() {
    dropdownControl_->setOpen(false);
    dropdownControl_->setDown(false);
}
