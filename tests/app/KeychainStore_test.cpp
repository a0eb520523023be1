/*
 * Checks what the keychain functions return and throw, and which words a keyring failure is shown
 * in. Several tests construct a fake store as a local and never hand it over: the keychain
 * functions reach it through one shared setting, so it has to exist before the first call. One
 * test works on the real store in a child process instead, and the last one runs the asynchronous
 * save under a live event loop.
 */
#include "FakeSecretStore.h"
#include "core/KeychainStore.h"
#include "platform/SecretStore.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <qcorotask.h>
#include <thread>
#include <unistd.h>

TEST(KeychainStore, ReadSaveReplaceDelete) {
    FakeSecretStore fake;
    EXPECT_EQ(keychainReadString("openrouter_key"), std::nullopt);
    keychainDelete("openrouter_key"); // absent: nothing happens
    keychainSave("sk-1", "openrouter_key");
    EXPECT_EQ(keychainReadString("openrouter_key"), "sk-1");
    keychainSave("sk-2", "openrouter_key");
    EXPECT_EQ(keychainReadString("openrouter_key"), "sk-2");
    keychainDelete("openrouter_key");
    EXPECT_EQ(keychainReadString("openrouter_key"), std::nullopt);
}

TEST(KeychainStore, NonUtf8DataReadsAsNoneAndIsReplacedNormally) {
    FakeSecretStore fake;
    // The bytes go into the fake directly because keychainSave takes text. Neither 0xff nor 0xfe
    // can occur in UTF-8, so the item exists but cannot be decoded.
    fake.items.insert("openai_key", QByteArray("\xff\xfe", 2));
    EXPECT_EQ(keychainReadString("openai_key"), std::nullopt);
    keychainSave("sk-ok", "openai_key");
    EXPECT_EQ(keychainReadString("openai_key"), "sk-ok");
}

TEST(KeychainStore, AFailedSaveThrowsAndKeepsTheOldValue) {
    FakeSecretStore fake;
    keychainSave("old", "glintframe_cloud_session");
    // Set after the first save, so "old" is stored and the refusal hits the save of "new".
    fake.failNextSaves = 1;
    try {
        keychainSave("new", "glintframe_cloud_session");
        // Without this line a save that throws nothing would skip the catch block and its checks
        // unnoticed.
        FAIL() << "expected KeychainError";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.operation, "save");
        EXPECT_EQ(error.description(), "Keyring save failed: The keyring is locked (-1)");
    }
    EXPECT_EQ(keychainReadString("glintframe_cloud_session"), "old");
}

TEST(KeychainStore, VerificationFailureDescription) {
    // No message is passed here, so the description falls back to "Unknown error" and still
    // appends the status in brackets.
    const KeychainError error("verification", KeychainError::verificationStatus);
    EXPECT_EQ(error.description(), "Keyring verification failed: Unknown error (-26275)");
}

// Without a Secret Service on the bus nothing is stored anywhere and the user is told why. In a fresh
// process: the session bus connection is made once per process, so an earlier test's would be reused.
TEST(KeychainStore, NoSecretServiceMeansAClearErrorAndNoFallback) {
    // The threadsafe style starts the test binary again for the child, where the fast style would
    // only fork and inherit the connections of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child answers through its exit status: 0 when the read gave nothing and the save failed
    // with the expected message, otherwise 1 with the message on stderr for the test log. _exit
    // leaves at once, without static destructors or exit handlers.
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glintframe-test-bus");
            LibsecretStore store;
            const auto failure = store.save("openrouter_key", "sk-x");
            const bool nothingRead = store.read("openrouter_key") == std::nullopt;
            const bool told = failure && failure->operation == "save" &&
                              failure->message.contains("No keyring is available on this computer");
            std::fprintf(stderr, "%s", nothingRead && told ? "" : qPrintable(failure ? failure->message : QString()));
            std::fflush(stderr);
            ::_exit(nothingRead && told ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(KeychainStore, SecretServiceErrorsReadInTheUsersWords) {
    struct Case {
        const char* domain;
        int code;
        const char* message;
        const char* shown;
    };
    // Domain and code alone do not decide the text. Two rows share g-dbus-error-quark and 0, yet
    // the one naming IsLocked becomes "The keyring is locked", while the other keeps its own text
    // without the "GDBus.Error:…:" prefix. The two rows with code 41 differ in the object path: a
    // prompt that is gone means cancelled, a collection that is gone is reported as it stands.
    const Case cases[] = {
        {"secret-error", 2, "Cannot create an item in a locked collection", "The keyring is locked"},
        {"g-io-error-quark", 19, "GDBus.Error:org.freedesktop.DBus.Error.Failed: Prompt dismissed",
         "Saving was cancelled"},
        {"g-dbus-error-quark", 0, "GDBus.Error:org.freedesktop.Secret.Error.IsLocked: Collection is locked",
         "The keyring is locked"},
        {"g-dbus-error-quark", 0, "GDBus.Error:org.freedesktop.DBus.Error.Failed: The item could not be stored",
         "The item could not be stored"},
        {"g-dbus-error-quark", 0, "", "Unknown error"},
        // The prompt was dismissed before it was answered: its object is gone from the bus.
        {"g-dbus-error-quark", 41,
         "GDBus.Error:org.freedesktop.DBus.Error.UnknownObject: Object does not exist at path "
         "\u201c/org/freedesktop/secrets/prompt/u7\u201d",
         "Saving was cancelled"},
        {"g-dbus-error-quark", 41,
         "GDBus.Error:org.freedesktop.DBus.Error.UnknownObject: Object does not exist at path "
         "\u201c/org/freedesktop/secrets/collection/work\u201d",
         "Object does not exist at path \u201c/org/freedesktop/secrets/collection/work\u201d"},
    };
    // The expected text is decoded as UTF-8 because of its curly quotes; the raw message names the
    // row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(SecretStore::userMessage(c.domain, c.code, c.message), QString::fromUtf8(c.shown)) << c.message;
}

namespace {
// A keyring whose save waits like an unlock prompt that the user leaves open and then cancels.
class PromptingSecretStore final : public SecretStore {
public:
    PromptingSecretStore() { SecretStore::setSharedForTesting(this); }
    // Takes the pointer back, so that the shared setting does not refer to a destroyed object.
    ~PromptingSecretStore() override { SecretStore::setSharedForTesting(nullptr); }
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    // Blocks the calling thread until the answer is set. If that were the thread of the event
    // loop, the timer that sets it could not fire and the test would hang.
    std::optional<SecretStoreFailure> save(const QString&, const QString&) override {
        while (!answer.load()) // the poll's interval while the user leaves the prompt open
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return SecretStoreFailure{QStringLiteral("save"), 19,
                                  SecretStore::userMessage("g-io-error-quark", 19, "Prompt dismissed")};
    }
    void remove(const QString&) override {}
    // Atomic because the timer callback writes it while a save running on another thread reads it.
    std::atomic<bool> answer{false};
};

// The value is taken by copy, so it lives in the coroutine's frame while the save is suspended.
// The error becomes a plain string here, and an empty result means that the save went through.
QCoro::Task<QString> saveAndDescribe(QString value) {
    try {
        co_await keychainSaveAsync(value, QStringLiteral("openrouter_key"));
    } catch (const KeychainError& error) {
        co_return error.description();
    }
    co_return QString();
}
} // namespace

TEST(KeychainStore, APromptLeftOpenNeverHoldsTheUi) {
    PromptingSecretStore keyring;
    QTimer ticker;
    int ticks = 0;
    // Ten ticks of 20 ms leave the prompt open for about 200 ms, during which the loop has to keep
    // turning.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 10)
            keyring.answer = true; // the user cancels the prompt after a while
    });
    ticker.start(20);
    // waitFor runs an event loop until the task ends, which is what lets the ticker fire in the
    // meantime.
    const QString shown = QCoro::waitFor(saveAndDescribe(QStringLiteral("sk-1")));
    EXPECT_GE(ticks, 10) << "the event loop stood still while the keyring was asked";
    EXPECT_EQ(shown, QStringLiteral("The keyring prompt was cancelled, so nothing was saved."));
}
