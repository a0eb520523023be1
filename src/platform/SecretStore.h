#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>
#include <qcorotask.h>

// What a failed secret operation tells: the step ("save", "verification", "unavailable"), the
// platform's status code and its message.
struct SecretStoreFailure {
    QString operation;
    int status = 0;
    QString message;
};

// The program's secrets, one text per account, all under the service "app.glintframe".
// Saving replaces the stored item in place: a failed save leaves the previous secret as it was.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QString> read(const QString& account) = 0;
    // Answers the failure, or nullopt when the secret is stored.
    virtual std::optional<SecretStoreFailure> save(const QString& account, const QString& secret) = 0;
    virtual void remove(const QString& account) = 0;
    // Like read(), but a locked keyring is asked to unlock (the desktop shows its prompt) instead of the
    // secret reading as absent. Only for the worker thread of readAsync.
    virtual std::optional<QString> readUnlocking(const QString& account) { return read(account); }

    // The same operations on a worker thread: an unlock prompt left open, or a Secret Service slow to
    // answer, never holds the UI. They may ask to unlock the keyring; read() never does (a locked item
    // reads as absent there).
    QCoro::Task<std::optional<QString>> readAsync(QString account);
    QCoro::Task<std::optional<SecretStoreFailure>> saveAsync(QString account, QString secret);
    QCoro::Task<> removeAsync(QString account);

    // The user's words for a Secret Service error, by its GLib error domain name and code ("The keyring
    // is locked", "Saving was cancelled"); other texts lose their raw D-Bus prefix.
    static QString userMessage(const QString& domain, int code, const QString& message);
    // What a save answers when the user cancelled the keyring's prompt.
    static const QString& cancelledMessage();

    static constexpr const char* serviceName = "app.glintframe";

    // The Secret Service store; tests install a fake (nullptr restores the real one).
    static SecretStore& shared();
    static void setSharedForTesting(SecretStore* store);
};

// The freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret. Without a running
// service or with a locked keyring every save fails with a clear message; nothing is ever written
// anywhere else.
// Each question to the service is a D-Bus round trip (the first also agrees on an encrypted session),
// and windows ask for the cloud session whenever the account changes: what the keyring answered for an
// account, and what this program removed there, is remembered for the run. A locked item, an error or
// an unreachable service is asked about again next time, and a save is read back from the service.
class LibsecretStore final : public SecretStore {
public:
    std::optional<QString> read(const QString& account) override;
    std::optional<QString> readUnlocking(const QString& account) override;
    std::optional<SecretStoreFailure> save(const QString& account, const QString& secret) override;
    void remove(const QString& account) override;

private:
    std::optional<QString> lookup(const QString& account, bool unlock);
    void remember(const QString& account, std::optional<std::optional<QString>> answer);

    QMutex mutex_; // reads also run on worker threads
    QHash<QString, std::optional<QString>> known_;
};
