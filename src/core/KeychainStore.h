#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <qcorotask.h>

// A failed keyring save: the step that failed ("save" or "verification"), its status code and the
// platform's message. description() is the text shown to the user.
struct KeychainError : std::exception {
    QString operation;
    int status = 0;
    QString platformMessage;

    KeychainError(QString op, int st, QString message = {});
    QString description() const;
    const char* what() const noexcept override;

    static constexpr int verificationStatus = -26275;

private:
    QByteArray what_;
};

// The program's secrets by account name ("openrouter_key", "openai_key", "anthropic_key",
// "glintframe_cloud_session"). Nothing is cached: each call asks the keyring.
namespace KeychainAccount {
inline constexpr const char* openRouterKey = "openrouter_key";
inline constexpr const char* openAIKey = "openai_key";
inline constexpr const char* anthropicKey = "anthropic_key";
inline constexpr const char* cloudSession = "glintframe_cloud_session";
inline constexpr const char* legacyCloudEmail = "glintframe_cloud_email";
inline constexpr const char* legacyCloudPlan = "glintframe_cloud_plan";
} // namespace KeychainAccount

// An API key as every way of saving it stores it and every request sends it: with all white space
// removed (a pasted key brings line breaks and blanks along, inside it too). A key in which a control
// or format character remains cannot be sent in a header: it has a problem, and so has an empty one.
struct NormalizedAPIKey {
    QString key;
    std::optional<QString> problem; // the text shown to the user
    bool isUsable() const { return !problem; }
};
NormalizedAPIKey normalizeAPIKey(const QString& typed);
// The stored key of an account when it is usable; none when absent or unusable.
std::optional<QString> storedAPIKey(const QString& account);

std::optional<QString> keychainReadString(const QString& account);
// Replaces the stored value in place and reads it back; throws KeychainError when either step fails.
// A failed save keeps the previous value.
void keychainSave(const QString& value, const QString& account);
void keychainDelete(const QString& account);

// The same on a worker thread, for the user's own actions: the keyring may show its unlock prompt, and
// the UI goes on while it is open. A cancelled prompt fails the save, described in words.
QCoro::Task<std::optional<QString>> keychainReadStringAsync(QString account);
QCoro::Task<> keychainSaveAsync(QString value, QString account);
