#include "platform/SecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <libsecret/secret.h>

namespace {
SecretStore* g_override = nullptr;

const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.glintframe.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";

// libsecret blocks for the D-Bus time-out (about 25 s) when there is no session bus to reach, or when
// the bus can neither find nor start a Secret Service. Asking the bus first keeps those cases instant.
bool secretServiceReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface)
        return false;
    const QString name = QString::fromLatin1(kSecretsBusName);
    if (iface->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> activatable = iface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

const QString& unavailableMessage() {
    static const QString text = QStringLiteral(
        "No keyring is available on this computer (the Secret Service is not running). Start GNOME Keyring or "
        "KWallet and try again.");
    return text;
}

QString describe(GError* error) {
    if (!error)
        return QStringLiteral("Unknown error");
    QString text = QString::fromUtf8(error->message);
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}
} // namespace

SecretStore& SecretStore::shared() {
    if (g_override)
        return *g_override;
    static LibsecretStore store;
    return store;
}

void SecretStore::setSharedForTesting(SecretStore* store) { g_override = store; }

std::optional<QString> LibsecretStore::read(const QString& account) {
    if (!secretServiceReachable())
        return std::nullopt;
    const QByteArray acc = account.toUtf8();
    GError* error = nullptr;
    SecretValue* value = nullptr;
    // Lookup through the service so that non-UTF-8 bytes can be told apart from text.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GHashTable* attributes = secret_attributes_build(schema(), "service", serviceName, "account", acc.constData(), nullptr);
    value = secret_service_lookup_sync(service, schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (error || !value) {
        g_clear_error(&error);
        if (value)
            secret_value_unref(value);
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<QString> result;
    if (g_utf8_validate(bytes, gssize(length), nullptr))
        result = QString::fromUtf8(bytes, qsizetype(length));
    secret_value_unref(value);
    return result;
}

std::optional<SecretStoreFailure> LibsecretStore::save(const QString& account, const QString& secret) {
    if (!secretServiceReachable())
        return SecretStoreFailure{QStringLiteral("save"), -1, unavailableMessage()};
    const QByteArray acc = account.toUtf8();
    const QByteArray data = secret.toUtf8();
    const QByteArray label = QStringLiteral("Glintframe: %1").arg(account).toUtf8();
    GError* error = nullptr;
    // Storing with the same attributes replaces the existing item's secret in place.
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       data.constData(), nullptr, &error, "service", serviceName,
                                                       "account", acc.constData(), nullptr);
    if (!stored || error) {
        SecretStoreFailure failure{QStringLiteral("save"), error ? int(error->code) : -1, describe(error)};
        g_clear_error(&error);
        return failure;
    }
    return std::nullopt;
}

void LibsecretStore::remove(const QString& account) {
    if (!secretServiceReachable())
        return;
    const QByteArray acc = account.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", serviceName, "account", acc.constData(), nullptr);
    g_clear_error(&error);
}
