#include "core/KeychainStore.h"

#include "platform/SecretStore.h"

KeychainError::KeychainError(QString op, int st, QString message)
    : operation(std::move(op)), status(st), platformMessage(std::move(message)) {
    what_ = description().toUtf8();
}

QString KeychainError::description() const {
    const QString message = platformMessage.isEmpty() ? QStringLiteral("Unknown error") : platformMessage;
    return QStringLiteral("Keyring %1 failed: %2 (%3)").arg(operation, message, QString::number(status));
}

const char* KeychainError::what() const noexcept {
    return what_.constData();
}

std::optional<QString> keychainReadString(const QString& account) {
    return SecretStore::shared().read(account);
}

void keychainSave(const QString& value, const QString& account) {
    SecretStore& store = SecretStore::shared();
    if (auto failure = store.save(account, value))
        throw KeychainError(failure->operation, failure->status, failure->message);
    const std::optional<QString> back = store.read(account);
    if (!back || *back != value)
        throw KeychainError(QStringLiteral("verification"), KeychainError::verificationStatus,
                            QStringLiteral("The stored value could not be read back."));
}

void keychainDelete(const QString& account) {
    SecretStore::shared().remove(account);
}
