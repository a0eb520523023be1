/*
 * Turns what is known about the runtime, the account and the model check into the texts and the
 * three rows of the setup sheet. The two flags that steps takes from the snapshot, installed and
 * connected, gate the rows from top to bottom, and the separate verification state matters once
 * both are true. Nothing is stored between calls, so the same input gives the same rows.
 */
#include "ai/providers/chatgpt/ChatGPTSetupSnapshot.h"

// A count of 0 is treated like a missing one. The runtime and the account are tested again, so a
// count left from an earlier check stops counting after a sign-out.
bool ChatGPTSetupSnapshot::isVerified() const {
    return runtimePath && accountState.isConnected() && verifiedModelCount.value_or(0) > 0;
}

// The third point implies the other two. A connected account with a runtime and no count gives 2;
// with 4 verified models it gives 3.
int ChatGPTSetupSnapshot::completedStepCount() const {
    return (runtimePath ? 1 : 0) + (accountState.isConnected() ? 1 : 0) + (isVerified() ? 1 : 0);
}

// Does not look at runtimePath, so steps replaces this text when the runtime is missing.
QString ChatGPTSetupSnapshot::runtimeDetail() const {
    return QStringLiteral("Codex CLI detected");
}

QString ChatGPTSetupSnapshot::accountDetail() const {
    switch (accountState.kind) {
    case ChatGPTAccountState::Kind::signedOut:
        return QStringLiteral("Sign in with your ChatGPT subscription.");
    case ChatGPTAccountState::Kind::apiKey:
        return QStringLiteral("Sign in with ChatGPT instead of a Codex API key.");
    case ChatGPTAccountState::Kind::connected:
        break;
    }
    QString detail = accountState.email.value_or(QString());
    // Catches both a missing email and an empty one. With a plan named "Plus" the result is then
    // "ChatGPT account connected · Plus plan".
    if (detail.isEmpty())
        detail = QStringLiteral("ChatGPT account connected");
    if (const auto plan = ChatGPTAccount::planDisplayName(accountState))
        detail += QStringLiteral(" · ") + *plan + QStringLiteral(" plan");
    return detail;
}

namespace ChatGPTSetupSteps {

QString statusText(SetupStepStatus status) {
    switch (status) {
    case SetupStepStatus::done:
        return QStringLiteral("Done");
    case SetupStepStatus::needsAction:
        return QStringLiteral("Needs action");
    case SetupStepStatus::blocked:
        return QStringLiteral("Waiting");
    case SetupStepStatus::inProgress:
        return QStringLiteral("In progress");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QList<ChatGPTSetupStep> steps(const ChatGPTSetupSnapshot& snapshot, const ChatGPTSetupVerification& verification,
                              bool isSigningIn, const std::optional<QString>& accountError) {
    using Status = SetupStepStatus;
    const bool installed = snapshot.runtimePath.has_value();
    const bool connected = snapshot.accountState.isConnected();

    ChatGPTSetupStep runtime{QStringLiteral("Codex runtime"), snapshot.runtimeDetail(), Status::done, {}};
    if (!installed)
        // Short enough to show whole: the command is what the user needs from this line.
        runtime = {QStringLiteral("Codex runtime"), QStringLiteral("In a terminal: npm install -g @openai/codex"),
                   Status::needsAction, QStringLiteral("Install Codex…")};

    ChatGPTSetupStep account{QStringLiteral("ChatGPT account"), {}, Status::needsAction, QStringLiteral("Sign in")};
    // The order matters: a connected account wins over a running sign-in, which wins over a
    // missing runtime. If none applies, the row keeps its "Sign in" button.
    if (connected)
        account = {account.title, {}, Status::done, {}};
    else if (isSigningIn)
        account = {account.title, {}, Status::inProgress, {}};
    else if (!installed)
        account = {account.title, {}, Status::blocked, {}};
    // The detail is chosen apart from the status, so an error text takes precedence in whichever
    // state the row is.
    if (accountError)
        account.detail = *accountError;
    else if (isSigningIn)
        account.detail = QStringLiteral("Finish signing in through your browser.");
    else
        account.detail = snapshot.accountDetail();

    const QString verifyTitle = QStringLiteral("Verify AI access");
    // These starting values stay for both the waiting and the checking phase.
    ChatGPTSetupStep verify{
        verifyTitle, QStringLiteral("Checking account access and available models…"), Status::inProgress, {}};
    if (!installed) {
        verify = {verifyTitle, QStringLiteral("Available after the Codex runtime is installed."), Status::blocked, {}};
    } else if (!connected) {
        verify = {verifyTitle, QStringLiteral("Available after ChatGPT sign-in."), Status::blocked, {}};
    } else if (verification.phase == ChatGPTSetupVerification::Phase::ready) {
        const int n = verification.modelCount;
        verify = {verifyTitle,
                  QStringLiteral("Ready with %1 available %2.")
                      .arg(n)
                      .arg(n == 1 ? QStringLiteral("model") : QStringLiteral("models")),
                  Status::done,
                  {}};
    } else if (verification.phase == ChatGPTSetupVerification::Phase::failed) {
        verify = {verifyTitle, verification.failureText, Status::needsAction, QStringLiteral("Retry")};
    }
    return {runtime, account, verify};
}

} // namespace ChatGPTSetupSteps
