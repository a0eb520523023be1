/*
 * Tells whether a provider other than Ollama is ready, checking the stored switch before the
 * configuration.
 */
#include "app/OnboardingReadiness.h"

#include "ai/providers/AIProviderID.h"
#include "core/AppPreferences.h"
#include "platform/UserDefaults.h"

namespace OnboardingProgress {
namespace {
UserDefaults& store() {
    return AppPreferences::defaults();
}
} // namespace

bool hasReadyAIProvider() {
    for (AIProviderID id : AIProviders::allCases()) {
        if (id == AIProviderID::ollama)
            continue;
        const QString enabledKey = QStringLiteral("provider_") + AIProviders::rawValue(id) + QStringLiteral("_enabled");
        // A provider with no stored switch counts as on; only a stored false rules it out here.
        if (store().contains(enabledKey) && !store().boolValue(enabledKey))
            continue;
        if (AIProviders::isConfigured(id))
            return true;
    }
    return false;
}
} // namespace OnboardingProgress
