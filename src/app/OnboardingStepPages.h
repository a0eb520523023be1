#pragma once

#include "core/OnboardingProgress.h"

class QLineEdit;
class QWidget;
class OnboardingWindowController;

// The page of each onboarding step, built afresh from the current state on every render. The page's
// buttons call the controller's actions; the provider page hands its key field back through
// openRouterField (null on other pages).
namespace OnboardingStepPages {
QWidget* build(OnboardingStep step, OnboardingWindowController& controller, QLineEdit** openRouterField);
} // namespace OnboardingStepPages
