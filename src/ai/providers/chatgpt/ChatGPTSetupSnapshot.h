#pragma once

#include "ai/providers/chatgpt/ChatGPTAccount.h"

#include <QList>
#include <QString>
#include <optional>

// What one rendering of the ChatGPT setup sheet is computed from.
struct ChatGPTSetupSnapshot {
    std::optional<QString> runtimePath; // where the agent runtime was found; none when not installed
    ChatGPTAccountState accountState;
    std::optional<int> verifiedModelCount; // models found by the last successful verification

    bool isVerified() const;
    int completedStepCount() const;
    QString runtimeDetail() const;
    QString accountDetail() const;
    bool operator==(const ChatGPTSetupSnapshot&) const = default;
};

enum class SetupStepStatus { done, needsAction, blocked, inProgress };

// The sheet's verification of account and models.
struct ChatGPTSetupVerification {
    enum class Phase { waiting, checking, ready, failed };
    Phase phase = Phase::waiting;
    int modelCount = 0;  // ready
    QString failureText; // failed
};

// One numbered row of the sheet; actionTitle empty means no button.
struct ChatGPTSetupStep {
    QString title;
    QString detail;
    SetupStepStatus status = SetupStepStatus::blocked;
    QString actionTitle;
    bool operator==(const ChatGPTSetupStep&) const = default;
};

namespace ChatGPTSetupSteps {
QString statusText(SetupStepStatus status);
// The three rows for a snapshot and the sheet's own state.
QList<ChatGPTSetupStep> steps(const ChatGPTSetupSnapshot& snapshot, const ChatGPTSetupVerification& verification,
                              bool isSigningIn, const std::optional<QString>& accountError);
} // namespace ChatGPTSetupSteps
