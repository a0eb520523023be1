/*
 * Saves, reads and deletes secrets through SecretStore and turns a failed save into a
 * KeychainError. Both saves, blocking and coroutine, write first, throw if that failed, then read
 * the value back and compare it. storedAPIKey joins a read with normalizeAPIKey, so a stored key
 * passes the same checks as a typed one.
 */
#include "core/KeychainStore.h"

#include "platform/SecretStore.h"

KeychainError::KeychainError(QString op, int st, QString message)
    : operation(std::move(op)), status(st), platformMessage(std::move(message)) {
    // what() returns a bare pointer, so the text is built once here, after the fields it is made
    // from, and lives as long as the exception.
    what_ = description().toUtf8();
}

QString KeychainError::description() const {
    if (platformMessage == SecretStore::cancelledMessage())
        return QStringLiteral("The keyring prompt was cancelled, so nothing was saved.");
    const QString message = platformMessage.isEmpty() ? QStringLiteral("Unknown error") : platformMessage;
    return QStringLiteral("Keyring %1 failed: %2 (%3)").arg(operation, message, QString::number(status));
}

const char* KeychainError::what() const noexcept {
    return what_.constData();
}

NormalizedAPIKey normalizeAPIKey(const QString& typed) {
    NormalizedAPIKey result;
    result.key.reserve(typed.size());
    for (const QChar c : typed) {
        // White space is dropped before the next test because tabs and line breaks are control
        // characters too and would make a pasted key unusable. "ab c" followed by a line break
        // becomes "abc".
        if (c.isSpace())
            continue;
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            result.key.clear();
            result.problem =
                QStringLiteral("The API key contains characters that are not allowed. Paste the key again.");
            return result;
        }
        result.key.append(c);
    }
    if (result.key.isEmpty())
        result.problem = QStringLiteral("API Key cannot be empty.");
    return result;
}

std::optional<QString> storedAPIKey(const QString& account) {
    std::optional<QString> stored;
    try {
        // A read that throws counts as no key, so callers need no handler of their own.
        stored = keychainReadString(account);
    } catch (...) {
        return std::nullopt;
    }
    if (!stored)
        return std::nullopt;
    NormalizedAPIKey normalized = normalizeAPIKey(*stored);
    if (!normalized.isUsable())
        return std::nullopt;
    return std::move(normalized.key);
}

std::optional<QString> keychainReadString(const QString& account) {
    return SecretStore::shared().read(account);
}

namespace {
void throwOnFailure(const std::optional<SecretStoreFailure>& failure) {
    if (failure)
        throw KeychainError(failure->operation, failure->status, failure->message);
}

void verifyReadBack(const std::optional<QString>& back, const QString& value) {
    if (!back || *back != value)
        throw KeychainError(QStringLiteral("verification"), KeychainError::verificationStatus,
                            QStringLiteral("The stored value could not be read back."));
}
} // namespace

void keychainSave(const QString& value, const QString& account) {
    SecretStore& store = SecretStore::shared();
    throwOnFailure(store.save(account, value));
    verifyReadBack(store.read(account), value);
}

// The account is taken by value: a reference could dangle once the coroutine is suspended and the
// caller's string is gone.
QCoro::Task<std::optional<QString>> keychainReadStringAsync(QString account) {
    auto value = co_await SecretStore::shared().readAsync(account);
    co_return value;
}

QCoro::Task<> keychainSaveAsync(QString value, QString account) {
    SecretStore& store = SecretStore::shared();
    throwOnFailure(co_await store.saveAsync(account, value));
    verifyReadBack(co_await store.readAsync(account), value);
}

void keychainDelete(const QString& account) {
    SecretStore::shared().remove(account);
}
