#pragma once

#include <QString>
#include <functional>

class QWidget;

// The settings panes' destructive confirmations: a warning whose first button is the action and whose
// second is "Cancel", the default button. Answers whether the user chose the action.
namespace SettingsConfirmation {
bool ask(QWidget* parent, const QString& message, const QString& informative, const QString& action);
// Tests answer instead of the user; the hook gets the message and the informative text.
void setAnswerForTesting(std::function<bool(const QString& message, const QString& informative)> answer);
} // namespace SettingsConfirmation
