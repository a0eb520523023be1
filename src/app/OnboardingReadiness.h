#pragma once

// Whether the AI part of onboarding is done. It reads the providers, which sit above the progress
// store, so it lives with the onboarding windows.
namespace OnboardingProgress {
// True when some provider other than Ollama is switched on and configured.
bool hasReadyAIProvider();
} // namespace OnboardingProgress
