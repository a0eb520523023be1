#pragma once

#include "platform/SecretStore.h"

#include <QMap>

// An in-memory secret store. Installs itself as the shared store for its lifetime. A test can make
// the next saves fail, or store raw bytes that are not valid UTF-8.
class FakeSecretStore final : public SecretStore {
public:
    FakeSecretStore() { SecretStore::setSharedForTesting(this); }
    ~FakeSecretStore() override { SecretStore::setSharedForTesting(nullptr); }

    std::optional<QString> read(const QString& account) override {
        if (!items.contains(account))
            return std::nullopt;
        const QByteArray bytes = items.value(account);
        const QString text = QString::fromUtf8(bytes);
        if (text.toUtf8() != bytes)
            return std::nullopt;
        return text;
    }
    std::optional<SecretStoreFailure> save(const QString& account, const QString& secret) override {
        ++saveCalls;
        if (failNextSaves > 0) {
            --failNextSaves;
            return SecretStoreFailure{QStringLiteral("save"), -1, QStringLiteral("The keyring is locked")};
        }
        items.insert(account, secret.toUtf8());
        return std::nullopt;
    }
    void remove(const QString& account) override { items.remove(account); }

    QMap<QString, QByteArray> items;
    int failNextSaves = 0;
    int saveCalls = 0;
};
