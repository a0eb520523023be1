/*
 * Saves, replaces, reads and deletes strings through the keychain functions without installing a
 * fake store. A missing item reads as nullopt, and accounts do not affect one another.
 */
#include "core/KeychainStore.h"
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

// A real round trip through the Secret Service (gnome-keyring on a private session bus).
TEST(KeychainStoreKeyring, RoundTripThroughTheSecretService) {
    const QString account = "glintframe_test_account";
    // An interrupted run may have left the item behind, and the next check expects none.
    keychainDelete(account);
    EXPECT_EQ(keychainReadString(account), std::nullopt);

    keychainSave("first ✓", account);
    EXPECT_EQ(keychainReadString(account), "first ✓");
    keychainSave("second", account);
    EXPECT_EQ(keychainReadString(account), "second");

    keychainDelete(account);
    EXPECT_EQ(keychainReadString(account), std::nullopt);
    // Deleting what is already gone has to return normally; an exception here would fail the test.
    keychainDelete(account);
}

TEST(KeychainStoreKeyring, AccountsAreKeptApart) {
    keychainSave("a", "glintframe_test_a");
    keychainSave("b", "glintframe_test_b");
    EXPECT_EQ(keychainReadString("glintframe_test_a"), "a");
    EXPECT_EQ(keychainReadString("glintframe_test_b"), "b");
    keychainDelete("glintframe_test_a");
    EXPECT_EQ(keychainReadString("glintframe_test_b"), "b");
    keychainDelete("glintframe_test_b");
}
