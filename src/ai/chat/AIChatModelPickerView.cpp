#include "ai/chat/AIChatModelPickerView.h"

#include "ai/chat/ChatDisplayHelpers.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/models/ModelService.h"

AIChatModelPickerView::AIChatModelPickerView(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFixedHeight(28);
    setMaximumWidth(320);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Choose model"));
    connect(this, &QPushButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

QString AIChatModelPickerView::providerTitle(const QString& providerID) {
    if (const auto id = AIProviders::fromRawValue(providerID))
        return AIProviders::displayName(*id);
    if (providerID.isEmpty())
        return providerID;
    return providerID.left(1).toUpper() + providerID.mid(1);
}

QString AIChatModelPickerView::modelTitle(const QString& providerID, const QString& model) {
    if (model.trimmed().isEmpty())
        return QStringLiteral("Choose Model");
    if (const auto id = AIProviders::fromRawValue(providerID))
        for (const AIModelInfo& info : ModelService::shared().cachedModels(*id))
            if (info.id == model && !info.name.isEmpty())
                return info.name;
    return ChatDisplayHelpers::chatModelDisplayName(model);
}

std::optional<QString> AIChatModelPickerView::effortTitle(const QString& providerID, const QString& model,
                                                          std::optional<AIReasoningEffort> effort) {
    const auto id = AIProviders::fromRawValue(providerID);
    if (!id || !effort || model.isEmpty())
        return std::nullopt;
    const QList<AIReasoningEffort> efforts = ModelService::shared().reasoningEfforts(*id, model);
    if (efforts.size() < 2)
        return std::nullopt;
    return AIReasoningEfforts::displayName(efforts.contains(*effort) ? *effort : efforts.first());
}

void AIChatModelPickerView::update(const QString& providerID, const QString& model,
                                   std::optional<AIReasoningEffort> effort) {
    QStringList parts;
    if (showsProvider && !isCompact)
        parts.append(providerTitle(providerID));
    parts.append(modelTitle(providerID, model));
    if (const auto title = effortTitle(providerID, model, effort); title && !isCompact)
        parts.append(*title);
    setText(parts.join(QStringLiteral(" · ")) + QStringLiteral("  ▾"));
    setAccessibleName(parts.join(QStringLiteral(", ")));
}
