#include "ai/chat/AIChatModelOptionsPopover.h"

#include "ai/providers/AIModelInfo.h"
#include "ai/providers/ChatModelResolver.h"
#include "ai/providers/models/ModelPickerPopoverViewController.h"
#include "ai/providers/models/ModelService.h"
#include "platform/TraceLog.h"
#include "ui/PopoverWindow.h"

#include <QComboBox>
#include <QPointer>
#include <QVBoxLayout>

namespace {
QCoro::Task<> fetchModels(AIProviderID provider, std::function<void(const QList<AIModelInfo>&)> done) {
    try {
        QCoro::Task<QList<AIModelInfo>> task = ModelService::shared().fetchModels(provider);
        const QList<AIModelInfo> models = co_await std::move(task);
        done(models);
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("[Glintframe] chat: the model list could not be refreshed: %1").arg(error.what()));
    }
}
} // namespace

std::function<void(AIProviderID, std::function<void(const QList<AIModelInfo>&)>)>&
AIChatModelOptionsPopover::fetcher() {
    static std::function<void(AIProviderID, std::function<void(const QList<AIModelInfo>&)>)> fetch =
        [](AIProviderID provider, std::function<void(const QList<AIModelInfo>&)> done) {
            [[maybe_unused]] QCoro::Task<> task = fetchModels(provider, std::move(done));
        };
    return fetch;
}

QList<AIProviderID> AIChatModelOptionsPopover::offeredProviders(AIProviderID current) {
    QList<AIProviderID> offered;
    for (AIProviderID id : {AIProviderID::glintframe, AIProviderID::chatgpt, AIProviderID::openrouter,
                            AIProviderID::openai, AIProviderID::anthropic, AIProviderID::ollama})
        if (id == current || (AIProviders::isEnabled(id) && AIProviders::isConfigured(id)))
            offered.append(id);
    return offered;
}

AIChatModelOptionsPopover::AIChatModelOptionsPopover(AIProviderID provider, const QString& model,
                                                     AIReasoningEffort effort, bool requiresVisionCapableModel,
                                                     Callbacks callbacks, QWidget* parent)
    : QWidget(parent), provider_(provider), model_(model), effort_(effort), requiresVision_(requiresVisionCapableModel),
      callbacks_(std::move(callbacks)), providerBox_(new QComboBox(this)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(10, 10, 10, 10);
    layout_->setSpacing(8);
    for (AIProviderID id : offeredProviders(provider))
        providerBox_->addItem(AIProviders::displayName(id), AIProviders::rawValue(id));
    providerBox_->setCurrentIndex(providerBox_->findData(AIProviders::rawValue(provider)));
    providerBox_->setAccessibleName(QStringLiteral("Provider"));
    layout_->addWidget(providerBox_);
    connect(providerBox_, &QComboBox::activated, this, [this](int index) {
        if (const auto id = AIProviders::fromRawValue(providerBox_->itemData(index).toString()); id && *id != provider_)
            chooseProvider(*id);
    });
    showProvider(provider);
}

void AIChatModelOptionsPopover::chooseProvider(AIProviderID provider) {
    ModelService& service = ModelService::shared();
    const QString model = resolveChatModelID(service.selectedChatModelID(provider), service.cachedModels(provider),
                                             service.favoriteModelIDs(provider), requiresVision_, true)
                              .value_or(QString());
    provider_ = provider;
    model_ = model;
    if (callbacks_.onProviderSelected)
        callbacks_.onProviderSelected(provider, model);
    showProvider(provider);
}

void AIChatModelOptionsPopover::showProvider(AIProviderID provider) {
    // The new list closes the same popover on Escape as the one it replaces.
    QPointer<PopoverWindow> popover = list_ ? list_->popover : nullptr;
    if (list_)
        list_->deleteLater();
    QPointer<AIChatModelOptionsPopover> self(this);
    list_ = new ModelPickerPopoverViewController(
        provider, model_, ModelService::shared().cachedModels(provider), requiresVision_, [] {},
        [self](const QString& id) {
            if (!self)
                return;
            self->model_ = id;
            if (self->callbacks_.onModelSelected)
                self->callbacks_.onModelSelected(id);
            if (self->list_)
                self->list_->setAllModels(self->list_->allModels()); // moves the checkmark
        },
        this);
    list_->popover = popover;
    list_->setEffortChoice(effort_, [self](std::optional<AIReasoningEffort> effort) {
        if (!self || !effort)
            return;
        self->effort_ = *effort;
        if (self->callbacks_.onReasoningEffortSelected)
            self->callbacks_.onReasoningEffortSelected(*effort);
    });
    layout_->addWidget(list_, 1);
    if (fetched_.contains(provider))
        return;
    fetched_.insert(provider);
    fetcher()(provider, [self, provider](const QList<AIModelInfo>& models) {
        if (self && self->list_ && self->provider_ == provider)
            self->list_->setAllModels(models);
    });
}

PopoverWindow* AIChatModelOptionsPopover::present(QWidget* anchor, AIProviderID provider, const QString& model,
                                                  AIReasoningEffort effort, bool requiresVisionCapableModel,
                                                  Callbacks callbacks) {
    auto* popover = new PopoverWindow(anchor->window());
    popover->setObjectName(QStringLiteral("AIChatModelOptionsPopover"));
    auto* content =
        new AIChatModelOptionsPopover(provider, model, effort, requiresVisionCapableModel, std::move(callbacks));
    popover->setContentWidget(content);
    content->list_->popover = popover;
    popover->setContentSize(QSize(360, 440));
    popover->showRelativeTo(anchor, anchor->rect(), PopoverWindow::Edge::above);
    return popover;
}
