#pragma once

#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/providers/AIModelInfo.h"
#include "ai/providers/models/ModelService.h"
#include "intelligent/IntelligentCaptureModelPreference.h"
#include "support/FakeSecretStore.h"
#include "support/ScopedDefaults.h"
#include "ui/PopoverWindow.h"

#include <QListView>

// OpenRouter set up with two cached vision models ("LLaVA", "BakLLaVA"), intelligent capture set to the
// first, and no model list fetched from the network while it lives.
class VisionModelsForTest {
public:
    VisionModelsForTest() : savedFetcher_(AIChatModelOptionsPopover::fetcher()) {
        secrets_.items.insert(QStringLiteral("openrouter_key"), "sk-test");
        ModelService::shared().setCachedModels({model("llava", "LLaVA"), model("bakllava", "BakLLaVA")},
                                               AIProviderID::openrouter);
        IntelligentCaptureModelPreferences::save(IntelligentCaptureModelPreference{
            QStringLiteral("openrouter"), QStringLiteral("llava"), AIReasoningEffort::low});
        AIChatModelOptionsPopover::fetcher() = [](AIProviderID, std::function<void(const QList<AIModelInfo>&)>) {};
    }
    ~VisionModelsForTest() { AIChatModelOptionsPopover::fetcher() = savedFetcher_; }

    // The list of the model options shown in the popover, and the row of the model with that name.
    static std::pair<QListView*, QModelIndex> row(PopoverWindow* popover, const QString& name) {
        auto* options = qobject_cast<AIChatModelOptionsPopover*>(popover->contentWidget());
        if (!options)
            return {nullptr, {}};
        QListView* list = options->tableView();
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data().toString().contains(name))
                return {list, list->model()->index(r, 0)};
        return {list, {}};
    }

private:
    static AIModelInfo model(const char* id, const char* name) {
        AIModelInfo info;
        info.id = QString::fromLatin1(id);
        info.name = QString::fromLatin1(name);
        info.provider = QStringLiteral("openrouter");
        info.isVisionCapable = true;
        info.supportedReasoningEfforts = QList<AIReasoningEffort>{};
        return info;
    }

    ScopedDefaults defaults_;
    FakeSecretStore secrets_;
    std::function<void(AIProviderID, std::function<void(const QList<AIModelInfo>&)>)> savedFetcher_;
};
