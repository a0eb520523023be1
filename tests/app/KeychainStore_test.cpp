#include "FakeSecretStore.h"
#include "core/KeychainStore.h"
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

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
    fake.items.insert("openai_key", QByteArray("\xff\xfe", 2));
    EXPECT_EQ(keychainReadString("openai_key"), std::nullopt);
    keychainSave("sk-ok", "openai_key");
    EXPECT_EQ(keychainReadString("openai_key"), "sk-ok");
}

TEST(KeychainStore, AFailedSaveThrowsAndKeepsTheOldValue) {
    FakeSecretStore fake;
    keychainSave("old", "glintframe_cloud_session");
    fake.failNextSaves = 1;
    try {
        keychainSave("new", "glintframe_cloud_session");
        FAIL() << "expected KeychainError";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.operation, "save");
        EXPECT_EQ(error.description(), "Keyring save failed: The keyring is locked (-1)");
    }
    EXPECT_EQ(keychainReadString("glintframe_cloud_session"), "old");
}

TEST(KeychainStore, VerificationFailureDescription) {
    const KeychainError error("verification", KeychainError::verificationStatus);
    EXPECT_EQ(error.description(), "Keyring verification failed: Unknown error (-26275)");
}

// Without a Secret Service on the bus nothing is stored anywhere and the user is told why.
TEST(KeychainStore, NoSecretServiceMeansAClearErrorAndNoFallback) {
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glintframe-test-bus");
    LibsecretStore store;
    const auto failure = store.save("openrouter_key", "sk-x");
    EXPECT_EQ(store.read("openrouter_key"), std::nullopt);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->operation, "save");
    EXPECT_TRUE(failure->message.contains("No keyring is available on this computer"));
}
