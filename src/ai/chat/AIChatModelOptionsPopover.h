#pragma once

#include "ai/providers/AIProviderID.h"
#include "core/AIReasoningEffort.h"

#include <QSet>
#include <QWidget>
#include <functional>

class ModelPickerPopoverViewController;
class PopoverWindow;
class QComboBox;
class QVBoxLayout;

// The model options of a chat: the provider to ask, then that provider's searchable model list with
// the efforts of the chosen model (the shared model picker). Every choice is reported the moment it
// is made; closing only closes. Each provider's list is fetched once per opening.
class AIChatModelOptionsPopover final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(AIProviderID provider, const QString& model)> onProviderSelected;
        std::function<void(const QString& model)> onModelSelected;
        std::function<void(AIReasoningEffort effort)> onReasoningEffortSelected;
    };

    AIChatModelOptionsPopover(AIProviderID provider, const QString& model, AIReasoningEffort effort,
                              bool requiresVisionCapableModel, Callbacks callbacks, QWidget* parent = nullptr);
    // Builds the popover and shows it above the anchor.
    static PopoverWindow* present(QWidget* anchor, AIProviderID provider, const QString& model,
                                  AIReasoningEffort effort, bool requiresVisionCapableModel, Callbacks callbacks);

    // The providers offered: enabled ones, in the catalogue's order, and the current one always.
    static QList<AIProviderID> offeredProviders(AIProviderID current);
    QComboBox* providerBox() const { return providerBox_; }
    ModelPickerPopoverViewController* modelList() const { return list_; }
    AIProviderID provider() const { return provider_; }
    const QSet<AIProviderID>& fetchedProviders() const { return fetched_; }
    // Replaces the fetch (tests count and answer it).
    static std::function<void(AIProviderID, std::function<void(const QList<struct AIModelInfo>&)>)>& fetcher();

private:
    void showProvider(AIProviderID provider);
    void chooseProvider(AIProviderID provider);
    AIProviderID provider_;
    QString model_;
    AIReasoningEffort effort_;
    bool requiresVision_;
    Callbacks callbacks_;
    QComboBox* providerBox_;
    QVBoxLayout* layout_;
    ModelPickerPopoverViewController* list_ = nullptr;
    QSet<AIProviderID> fetched_;
};
