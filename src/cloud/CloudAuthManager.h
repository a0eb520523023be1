#pragma once

#include "cloud/CloudRecords.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcorotask.h>

class APIClient;

// What stands between the user and an upload, told in a popover with one action button.
struct CloudShareRequirement {
    QString title;
    QString message;
    QString actionTitle;
};

// The cloud account: sign-in through the browser and the one-time token that comes back through the
// glintframe:// link, the stored session and account fields, their daily refresh, sign-out, and the
// quota and storage meters. It keeps no account state in memory: the token lives in the keyring, the
// e-mail, plan and picture address in the user defaults, so every reader sees the same values.
// Main thread only.
class CloudAuthManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* authDidChangeNotification = "glintframe_cloud_auth_did_change";
    static constexpr const char* emailKey = "glintframe_cloud_email";
    static constexpr const char* planKey = "glintframe_cloud_plan";
    static constexpr const char* avatarUrlKey = "glintframe_cloud_avatar_url";
    // A token arriving later than this after the user opened the sign-in page is not accepted.
    static constexpr qint64 pendingSignInWindowMs = 15 * 60 * 1000;

    static CloudAuthManager& shared();

    // Makes the client for a session token (none: signed out). Tests point it at a fake service.
    using APIClientFactory = std::function<APIClient(std::optional<QString>)>;
    void setAPIClientFactory(APIClientFactory factory);
    APIClient makeClient(std::optional<QString> token) const;

    // Opens the web sign-in page and remembers that a sign-in is pending; throws APIClientResponseError
    // (0, "Unable to open the sign-in page") when the browser could not be asked.
    void openSignInPage();
    static QUrl signInPageURL();
    // Whether the user started a sign-in from this program within the pending window.
    bool hasPendingSignIn() const;
    // Forgets the pending sign-in (a token was used, or the attempt is over).
    void clearPendingSignIn();
    // A token is being exchanged: its outcome is what the user hears about, not a second link's.
    bool isCompletingSignIn() const { return completing_ > 0; }

    // Exchanges the one-time token for a session and stores it with the account; posts the change.
    // Throws the exchange's or the keyring's error; nothing is stored then.
    QCoro::Task<> completeSignIn(QString token);
    // Re-reads the session: 401 or "no session" signs out locally, other failures change nothing.
    // Never throws.
    QCoro::Task<> refreshSession();
    // Tells the server (its answer does not matter) and forgets the session locally. Never throws.
    QCoro::Task<> signOut();
    // Forgets the token and the account fields, then posts the change (always).
    void clearLocalSession();

    // Throws APIClientResponseError 401 "Sign in to use Glintframe Cloud" when signed out.
    QCoro::Task<QuotaResponse> fetchQuota();
    QCoro::Task<CloudStorageUsage> fetchStorageUsage();

    // The stored session token, trimmed; none when absent or blank. Its presence means "signed in".
    static std::optional<QString> sessionToken();
    // The defaults value; when absent, an older copy in the keyring is moved into the defaults.
    static std::optional<QString> storedString(const QString& key);
    // None while signed in; otherwise what the user must do before uploading.
    static std::optional<CloudShareRequirement> uploadRequirement();
    std::optional<QUrl> avatarURL() const;

private:
    CloudAuthManager() = default;
    // Writes e-mail, plan and picture; returns whether any of them changed.
    bool storeAccount(const CloudAuthUser& user);
    // Stores an https picture address, removes anything else; returns whether the stored value changed.
    static bool storeAvatarURL(const std::optional<QString>& image);
    // Writes a defaults text and drops its old keyring copy; returns whether the value changed.
    static bool storeString(const QString& key, const QString& value);
    void postChange();

    APIClientFactory factory_;
    std::optional<qint64> signInStartedAtMs_;
    int completing_ = 0;
};
