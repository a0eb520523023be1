#include "cloud/CloudAuthManager.h"

#include "core/KeychainStore.h"
#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"
#include "platform/Workspace.h"

// The session exchange and refresh come with the cloud client; until then sign-in only tracks the
// pending attempt and reports that it cannot finish.

CloudAuthManager& CloudAuthManager::shared() {
    static CloudAuthManager* manager = new CloudAuthManager;
    return *manager;
}

QCoro::Task<> CloudAuthManager::completeSignIn(QString token) {
    clearPendingSignIn();
    debugTrace(QStringLiteral("[Glintframe] cloud: sign-in token received length=%1").arg(token.size()));
    throw UserFacingError(QStringLiteral("Signing in to the Glintframe cloud is not available in this build."));
    co_return;
}

QCoro::Task<> CloudAuthManager::refreshSession() {
    debugTrace(QStringLiteral("[Glintframe] cloud: session refresh signedIn=%1").arg(sessionToken() ? 1 : 0));
    co_return;
}

void CloudAuthManager::openSignInPage() {
    QUrl page = Endpoints::url(Endpoints::Name::WebSite);
    page.setPath(QStringLiteral("/signin"));
    if (!Workspace::openUrl(page))
        throw UserFacingError(QStringLiteral("Unable to open Google sign-in"));
    signInStartedAtMs_ = Clock::shared().monotonicMs();
}

bool CloudAuthManager::hasPendingSignIn() const {
    return signInStartedAtMs_ && Clock::shared().monotonicMs() - *signInStartedAtMs_ <= pendingSignInWindowMs;
}

void CloudAuthManager::clearPendingSignIn() {
    signInStartedAtMs_.reset();
}

std::optional<QString> CloudAuthManager::sessionToken() {
    std::optional<QString> stored;
    try {
        stored = keychainReadString(QString::fromLatin1(KeychainAccount::cloudSession));
    } catch (...) {
        return std::nullopt;
    }
    if (!stored)
        return std::nullopt;
    const QString trimmed = stored->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<CloudShareRequirement> CloudAuthManager::uploadRequirement() {
    if (sessionToken())
        return std::nullopt;
    return CloudShareRequirement{QStringLiteral("Sign in to share"),
                                 QStringLiteral("Sign in to Glintframe Cloud before uploading this screenshot."),
                                 QStringLiteral("Sign In")};
}

std::optional<QUrl> CloudAuthManager::avatarURL() const {
    if (!sessionToken())
        return std::nullopt;
    const auto text = UserDefaults::standard().stringValue(QString::fromLatin1(avatarUrlKey));
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}
