/*
 * Turns a one-time token into a stored session and keeps the stored account fields in step with
 * the server's answers. Calls for a signed-in user read the token afresh through sessionToken(),
 * build a client with makeClient() and await it; changes are written to the keyring or the user
 * defaults before postChange() tells the listeners. The object itself holds just the client
 * factory, the start time of a pending sign-in and the count of running exchanges. It may be
 * destroyed while a coroutine waits, so coroutines that use it after an await hold a QPointer and
 * test that first.
 */
#include "cloud/CloudAuthManager.h"

#include "cloud/APIClient.h"
#include "core/KeychainStore.h"
#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QPointer>
#include <QUrlQuery>

namespace {
const QString kSignedOutMessage = QStringLiteral("Sign in to use Glintframe Cloud");
}

// Made on first use and never deleted, so it stays usable while other statics are torn down at
// exit.
CloudAuthManager& CloudAuthManager::shared() {
    static CloudAuthManager* manager = new CloudAuthManager;
    return *manager;
}

void CloudAuthManager::setAPIClientFactory(APIClientFactory factory) {
    factory_ = std::move(factory);
}

APIClient CloudAuthManager::makeClient(std::optional<QString> token) const {
    if (factory_)
        return factory_(std::move(token));
    return APIClient(std::move(token));
}

QUrl CloudAuthManager::signInPageURL() {
    QUrl page = Endpoints::url(Endpoints::Name::WebSite);
    page.setPath(QStringLiteral("/login"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("linux"));
    page.setQuery(query);
    return page;
}

void CloudAuthManager::openSignInPage() {
    // A failure throws before the time is taken, so an earlier pending sign-in keeps its own start
    // time.
    if (!Workspace::openUrl(signInPageURL()))
        throw APIClientResponseError(0, QStringLiteral("Unable to open the sign-in page"));
    signInStartedAtMs_ = Clock::shared().monotonicMs();
}

// The limit is inclusive: 15 * 60 * 1000 is 900000 ms, so a start at 10000 is pending up to 910000
// and over at 910001. Without a start time the first operand stops the evaluation before the
// dereference.
bool CloudAuthManager::hasPendingSignIn() const {
    return signInStartedAtMs_ && Clock::shared().monotonicMs() - *signInStartedAtMs_ <= pendingSignInWindowMs;
}

void CloudAuthManager::clearPendingSignIn() {
    signInStartedAtMs_.reset();
}

QCoro::Task<> CloudAuthManager::completeSignIn(QString token) {
    // Cleared before the first await, so hasPendingSignIn() is already false while the exchange
    // runs. A failed exchange does not bring it back; the user has to open the sign-in page again.
    clearPendingSignIn();
    QPointer<CloudAuthManager> self(this);
    const APIClient client = makeClient(std::nullopt);
    // Raised after makeClient(), so a throwing factory cannot leave it up. Each later exit with a
    // live manager must lower it exactly once, or isCompletingSignIn() stays true. A count, not a
    // flag: when one of two overlapping exchanges ends, it goes from 2 to 1 and still reads as
    // busy.
    ++completing_;
    CloudAuthCredentials credentials;
    try {
        credentials = co_await client.exchangeOneTimeToken(token);
    } catch (...) {
        if (self)
            --completing_;
        throw;
    }
    // With the manager gone the task ends without an error, although nothing was stored.
    if (!self)
        co_return;
    // The token first: when the keyring refuses it, nothing else is stored and nobody is told. On a
    // worker: the keyring may take its time, and the windows keep answering meanwhile.
    try {
        co_await keychainSaveAsync(credentials.token, QString::fromLatin1(KeychainAccount::cloudSession));
    } catch (...) {
        if (self)
            --completing_;
        throw;
    }
    if (!self)
        co_return;
    // Lowered before the notification, so a listener no longer counts this exchange as running.
    // The result of storeAccount() is not needed: signing in is posted even when the account
    // fields are the same as before.
    --completing_;
    storeAccount(credentials.user);
    debugTrace(QStringLiteral("[Glintframe] cloud: signed in"));
    postChange();
}

QCoro::Task<> CloudAuthManager::refreshSession() {
    const std::optional<QString> token = sessionToken();
    if (!token)
        co_return;
    QPointer<CloudAuthManager> self(this);
    std::optional<CloudAuthUser> user;
    try {
        const APIClient client = makeClient(token);
        user = co_await client.fetchSession();
    } catch (const APIClientResponseError& error) {
        // Only 401 ends the session. A 500, for example, leaves the token and the account fields
        // as they are.
        if (self && error.statusCode() == 401) {
            debugTrace(QStringLiteral("[Glintframe] cloud: session refused, signing out locally"));
            clearLocalSession();
        }
        co_return;
    } catch (const std::exception&) {
        // Offline or an unreadable answer: keep what we know.
        co_return;
    }
    if (!self)
        co_return;
    if (!user) {
        clearLocalSession();
        co_return;
    }
    // The account pane, Home and the tray show all three: any change is worth telling them.
    if (storeAccount(*user))
        postChange();
}

QCoro::Task<> CloudAuthManager::signOut() {
    QPointer<CloudAuthManager> self(this);
    // The token is read first because clearLocalSession() deletes it. Without one the request is
    // skipped, but the local clearing and its notification still happen.
    if (const std::optional<QString> token = sessionToken()) {
        try {
            const APIClient client = makeClient(token);
            co_await client.signOut();
        } catch (const std::exception&) {
            // The local session ends whatever the server says.
        }
    }
    if (self)
        clearLocalSession();
}

// The older keyring entries go too, because storedString() falls back to the keyring when the
// defaults hold nothing.
void CloudAuthManager::clearLocalSession() {
    keychainDelete(QString::fromLatin1(KeychainAccount::cloudSession));
    UserDefaults& defaults = UserDefaults::standard();
    defaults.remove(QString::fromLatin1(emailKey));
    defaults.remove(QString::fromLatin1(planKey));
    defaults.remove(QString::fromLatin1(avatarUrlKey));
    keychainDelete(QString::fromLatin1(KeychainAccount::legacyCloudEmail));
    keychainDelete(QString::fromLatin1(KeychainAccount::legacyCloudPlan));
    postChange();
}

QCoro::Task<QuotaResponse> CloudAuthManager::fetchQuota() {
    const std::optional<QString> token = sessionToken();
    if (!token)
        throw APIClientResponseError(401, kSignedOutMessage);
    QPointer<CloudAuthManager> self(this);
    const APIClient client = makeClient(token);
    QuotaResponse quota = co_await client.fetchQuota();
    if (self) {
        // Read through storedString() before the write, so a plan still in the keyring counts as
        // the old one. An absent plan equals "none": a first answer of "none" is stored silently,
        // while any other first plan is posted.
        const QString old = storedString(QString::fromLatin1(planKey)).value_or(QStringLiteral("none"));
        storeString(QString::fromLatin1(planKey), quota.plan);
        if (old != quota.plan)
            postChange();
    }
    co_return quota;
}

// Stores nothing and uses only locals after the await, so it needs no QPointer.
QCoro::Task<CloudStorageUsage> CloudAuthManager::fetchStorageUsage() {
    const std::optional<QString> token = sessionToken();
    if (!token)
        throw APIClientResponseError(401, kSignedOutMessage);
    const APIClient client = makeClient(token);
    CloudStorageUsage usage = co_await client.getStorageUsage();
    co_return usage;
}

std::optional<QString> CloudAuthManager::sessionToken() {
    std::optional<QString> stored;
    try {
        stored = keychainReadString(QString::fromLatin1(KeychainAccount::cloudSession));
    } catch (...) {
        // A keyring that cannot be read counts as signed out, so callers have one case to handle
        // instead of two.
        return std::nullopt;
    }
    if (!stored)
        return std::nullopt;
    const QString trimmed = stored->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> CloudAuthManager::storedString(const QString& key) {
    UserDefaults& defaults = UserDefaults::standard();
    if (const std::optional<QString> value = defaults.stringValue(key))
        return value;
    std::optional<QString> legacy;
    try {
        legacy = keychainReadString(key);
    } catch (...) {
        return std::nullopt;
    }
    if (!legacy)
        return std::nullopt;
    // Written to the defaults before the keyring copy is deleted, so the value is never missing
    // from both.
    defaults.setValue(key, *legacy);
    keychainDelete(key);
    return legacy;
}

bool CloudAuthManager::storeString(const QString& key, const QString& value) {
    UserDefaults& defaults = UserDefaults::standard();
    // Compared as optionals, so an absent value differs from any text. Only the defaults are
    // looked at; a copy in the keyring does not count as the old value.
    const bool changed = defaults.stringValue(key) != std::optional<QString>(value);
    defaults.setValue(key, value);
    keychainDelete(key);
    return changed;
}

bool CloudAuthManager::storeAccount(const CloudAuthUser& user) {
    // Each result gets its own variable so that all three writes run; calls chained with || would
    // stop at the first change.
    const bool emailChanged = storeString(QString::fromLatin1(emailKey), user.email);
    const bool planChanged = storeString(QString::fromLatin1(planKey), user.plan);
    const bool avatarChanged = storeAvatarURL(user.image);
    return emailChanged || planChanged || avatarChanged;
}

bool CloudAuthManager::storeAvatarURL(const std::optional<QString>& image) {
    const QString trimmed = image.value_or(QString()).trimmed();
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(avatarUrlKey);
    const std::optional<QString> old = defaults.stringValue(key);
    if (trimmed.startsWith(QLatin1String("https://"))) {
        defaults.setValue(key, trimmed);
        return old != std::optional<QString>(trimmed);
    }
    defaults.remove(key);
    return old.has_value();
}

void CloudAuthManager::postChange() {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(authDidChangeNotification), this);
}

// Looks at the stored token alone and asks no server, so a session the server has already ended
// still passes here.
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
    // Strict mode makes a malformed address invalid instead of repairing it. The scheme test
    // refuses relative text such as "a.png", which QUrl accepts as valid.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}
