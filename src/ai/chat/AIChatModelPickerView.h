#pragma once

#include "core/AIReasoningEffort.h"

#include <QPushButton>
#include <functional>
#include <optional>

// The model chip: "Provider · Model · Effort" (the provider part hidden in the chat window). A
// model missing from the provider's list shows a readable form of its id; an unknown provider its id
// with a capital first letter; no model reads "Choose Model".
class AIChatModelPickerView final : public QPushButton {
    Q_OBJECT
public:
    explicit AIChatModelPickerView(QWidget* parent = nullptr);
    void update(const QString& providerID, const QString& model, std::optional<AIReasoningEffort> effort);
    bool showsProvider = true;
    // Only the model and the chevron (the ask panel of intelligent capture).
    bool isCompact = false;
    std::function<void()> onClick;

    static QString providerTitle(const QString& providerID);
    static QString modelTitle(const QString& providerID, const QString& model);
    // The effort part: only when the model offers more than one effort.
    static std::optional<QString> effortTitle(const QString& providerID, const QString& model,
                                              std::optional<AIReasoningEffort> effort);
};
