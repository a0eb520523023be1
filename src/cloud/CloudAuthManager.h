#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcorotask.h>

// What stands between the user and an upload, told in a popover with one action button.
struct CloudShareRequirement {
    QString title;
    QString message;
    QString actionTitle;
};

// The cloud account: sign-in through the browser and the one-time token that comes back through the
// glintframe:// link, the stored session, and its refresh. Main thread only.
class CloudAuthManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* authDidChangeNotification = "glintframe_cloud_auth_did_change";
    static constexpr const char* avatarUrlKey = "glintframe_cloud_avatar_url";
    // A token arriving later than this after the user opened the sign-in page is not accepted.
    static constexpr qint64 pendingSignInWindowMs = 15 * 60 * 1000;

    static CloudAuthManager& shared();

    // Exchanges the one-time token for a session; throws UserFacingError with the text to show.
    QCoro::Task<> completeSignIn(QString token);
    // Re-reads the session; never throws.
    QCoro::Task<> refreshSession();
    // Opens the web sign-in page and remembers that a sign-in is pending; throws UserFacingError
    // "Unable to open Google sign-in" when the browser could not be asked.
    void openSignInPage();
    // Whether the user started a sign-in from this program within the pending window.
    bool hasPendingSignIn() const;
    // Forgets the pending sign-in (a token was used, or the attempt is over).
    void clearPendingSignIn();

    // The stored session token, trimmed; none when absent or blank. Its presence means "signed in".
    static std::optional<QString> sessionToken();
    // None while signed in; otherwise what the user must do before uploading.
    static std::optional<CloudShareRequirement> uploadRequirement();
    std::optional<QUrl> avatarURL() const;

private:
    CloudAuthManager() = default;
    std::optional<qint64> signInStartedAtMs_;
};
