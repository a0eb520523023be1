#include "platform/SecretStore.h"

#include "platform/BackgroundThread.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QtConcurrent/QtConcurrentRun>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <qcorofuture.h>

namespace {
SecretStore* g_override = nullptr;

const SecretSchema* schema() {
    static const SecretSchema s = {"app.glintframe.Secret",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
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
    return SecretStore::userMessage(QString::fromUtf8(g_quark_to_string(error->domain)), error->code,
                                    QString::fromUtf8(error->message));
}
} // namespace

SecretStore& SecretStore::shared() {
    if (g_override)
        return *g_override;
    static LibsecretStore store;
    return store;
}

void SecretStore::setSharedForTesting(SecretStore* store) {
    g_override = store;
}

const QString& SecretStore::cancelledMessage() {
    static const QString text = QStringLiteral("Saving was cancelled");
    return text;
}

QString SecretStore::userMessage(const QString& domain, int code, const QString& message) {
    if (domain == QLatin1String(g_quark_to_string(SECRET_ERROR)) && code == SECRET_ERROR_IS_LOCKED)
        return QStringLiteral("The keyring is locked");
    if (domain == QLatin1String(g_quark_to_string(G_IO_ERROR)) && code == G_IO_ERROR_CANCELLED)
        return cancelledMessage();
    // A prompt the user dismissed is gone from the bus by the time it is answered: "Object does not
    // exist at path /org/freedesktop/secrets/prompt/…".
    if (message.contains(QLatin1String("/org/freedesktop/secrets/prompt/")) ||
        message.contains(QLatin1String("Prompt dismissed")))
        return cancelledMessage();
    if (domain == QLatin1String(g_quark_to_string(G_IO_ERROR)) && code == G_IO_ERROR_TIMED_OUT)
        return QStringLiteral("The keyring did not answer in time");
    if (domain == QLatin1String(g_quark_to_string(G_DBUS_ERROR)) &&
        (code == G_DBUS_ERROR_NO_REPLY || code == G_DBUS_ERROR_TIMEOUT || code == G_DBUS_ERROR_TIMED_OUT))
        return QStringLiteral("The keyring did not answer in time");
    if (message.contains(QLatin1String("org.freedesktop.Secret.Error.IsLocked")))
        return QStringLiteral("The keyring is locked");
    // "GDBus.Error:org.freedesktop.DBus.Error.Foo: text" → "text"
    QString text = message;
    if (text.startsWith(QLatin1String("GDBus.Error:"))) {
        const qsizetype colon = text.indexOf(QLatin1String(": "));
        text = colon >= 0 ? text.mid(colon + 2) : QString();
    }
    return text.trimmed().isEmpty() ? QStringLiteral("Unknown error") : text.trimmed();
}

QCoro::Task<std::optional<QString>> SecretStore::readAsync(QString account) {
    // The future is a named variable: GCC 12 destroys a lambda's captures twice when the lambda is a
    // temporary inside the co_await expression.
    QFuture<std::optional<QString>> reading =
        QtConcurrent::run(&BackgroundThread::pool(), [this, account] { return readUnlocking(account); });
    auto value = co_await reading;
    co_return value;
}

QCoro::Task<std::optional<SecretStoreFailure>> SecretStore::saveAsync(QString account, QString secret) {
    QFuture<std::optional<SecretStoreFailure>> saving =
        QtConcurrent::run(&BackgroundThread::pool(), [this, account, secret] { return save(account, secret); });
    auto failure = co_await saving;
    co_return failure;
}

QCoro::Task<> SecretStore::removeAsync(QString account) {
    QFuture<void> removing = QtConcurrent::run(&BackgroundThread::pool(), [this, account] { remove(account); });
    co_await removing;
}

std::optional<QString> LibsecretStore::read(const QString& account) {
    return lookup(account, false);
}

std::optional<QString> LibsecretStore::readUnlocking(const QString& account) {
    return lookup(account, true);
}

void LibsecretStore::remember(const QString& account, std::optional<std::optional<QString>> answer) {
    const QMutexLocker lock(&mutex_);
    if (answer)
        known_.insert(account, *answer);
    else
        known_.remove(account);
}

std::optional<QString> LibsecretStore::lookup(const QString& account, bool unlock) {
    {
        const QMutexLocker lock(&mutex_);
        const auto known = known_.constFind(account);
        if (known != known_.cend())
            return *known;
    }
    if (!secretServiceReachable())
        return std::nullopt;
    const QByteArray acc = account.toUtf8();
    GError* error = nullptr;
    // Through the service so that non-UTF-8 bytes can be told apart from text, and so that a locked
    // item can be left locked (no prompt) where the caller must not wait.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", serviceName, "account", acc.constData(), nullptr);
    const int flags = SECRET_SEARCH_LOAD_SECRETS | (unlock ? SECRET_SEARCH_UNLOCK : 0);
    GList* items = secret_service_search_sync(service, schema(), attributes, SecretSearchFlags(flags), nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    // Only a definite answer is kept: the item's text, or no item at all.
    bool definite = !error;
    g_clear_error(&error);
    std::optional<QString> result;
    if (items) {
        auto* item = static_cast<SecretItem*>(items->data);
        definite = definite && !secret_item_get_locked(item);
        if (SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            if (g_utf8_validate(bytes, gssize(length), nullptr))
                result = QString::fromUtf8(bytes, qsizetype(length));
            secret_value_unref(value);
        } else {
            definite = false;
        }
    }
    g_list_free_full(items, g_object_unref);
    if (definite)
        remember(account, result);
    return result;
}

std::optional<SecretStoreFailure> LibsecretStore::save(const QString& account, const QString& secret) {
    // Whatever happens, the next read asks the service: a save is verified by reading it back.
    remember(account, std::nullopt);
    if (!secretServiceReachable())
        return SecretStoreFailure{QStringLiteral("save"), -1, unavailableMessage()};
    const QByteArray acc = account.toUtf8();
    const QByteArray data = secret.toUtf8();
    const QByteArray label = QStringLiteral("Glintframe: %1").arg(account).toUtf8();
    GError* error = nullptr;
    // Storing with the same attributes replaces the existing item's secret in place.
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), data.constData(), nullptr,
                                   &error, "service", serviceName, "account", acc.constData(), nullptr);
    if (!stored || error) {
        // A store that fails without saying why ended in a dismissed prompt.
        SecretStoreFailure failure{QStringLiteral("save"), error ? int(error->code) : -1,
                                   error ? describe(error) : cancelledMessage()};
        g_clear_error(&error);
        return failure;
    }
    return std::nullopt;
}

void LibsecretStore::remove(const QString& account) {
    {
        // Nothing to remove where the keyring said there is nothing (or this program removed it).
        const QMutexLocker lock(&mutex_);
        const auto known = known_.constFind(account);
        if (known != known_.cend() && !known->has_value())
            return;
    }
    if (!secretServiceReachable())
        return;
    const QByteArray acc = account.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", serviceName, "account", acc.constData(), nullptr);
    remember(account, error ? std::nullopt : std::optional<std::optional<QString>>(std::optional<QString>()));
    g_clear_error(&error);
}
