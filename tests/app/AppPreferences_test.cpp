/*
 * Checks how typed preferences are read from and written to a key-value store. Each fixture test
 * gets an empty store in its own temporary directory and installs it as the process-wide standard,
 * which is where the static accessors look. Raw values go in through the store and are read
 * through the accessors, or the other way round. The last test covers the conversion between enum
 * values and their stored texts without any store.
 */
#include "core/AppPreferences.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct PreferencesTest : ::testing::Test {
    // Declared before the store because the store's path is built from it. Members are destroyed
    // in reverse, so the store is gone before the directory is removed.
    QTemporaryDir dir;
    UserDefaults store{dir.path() + "/defaults.json"};
    void SetUp() override { UserDefaults::setStandardForTesting(&store); }
    // The standard pointer refers to a member of this fixture and must be cleared before that
    // member is destroyed.
    void TearDown() override { UserDefaults::setStandardForTesting(nullptr); }
};
} // namespace

TEST_F(PreferencesTest, AnEmptyStoreReadsAsTheDefaults) {
    EXPECT_TRUE(AppPreferences::historyDeleteConfirmationEnabled());
    EXPECT_TRUE(AppPreferences::anonymousAnalyticsEnabled());
    EXPECT_TRUE(AppPreferences::screenshotEditorDeleteConfirmationEnabled());
    EXPECT_EQ(AppPreferences::cloudShareVisibility(), CloudShareVisibility::publicLink);
    EXPECT_EQ(AppPreferences::historyImageRetention(), HistoryRetention::thirtyDays);
    EXPECT_EQ(AppPreferences::screenshotOutputOptions(),
              (ScreenshotOutputOptions{ScreenshotOutputFormat::png, ScreenshotCompression::none}));
}

// Stored texts → what the accessors read.
TEST_F(PreferencesTest, StoredValuesReadAsDocumented) {
    // An unknown or missing format depends on the compression: "gif" with "light" reads as jpeg,
    // but "gif" with "none" or with nothing reads as png. A known format is kept whatever the
    // compression, so "webp" with "max" stays webp and only the compression falls back to none.
    const struct {
        // Matching is case-sensitive. "HEIC" and "High" are both unknown, so that row ends at png
        // without compression, and "Private" reads as a public link. The unlisted period "14d"
        // falls back to thirty days.
        QVariant format, compression, retention, visibility;
        ScreenshotOutputFormat wantFormat;
        ScreenshotCompression wantCompression;
        HistoryRetention wantRetention;
        CloudShareVisibility wantVisibility;
    } rows[] = {
        {{},
         "medium",
         {},
         {},
         ScreenshotOutputFormat::jpeg,
         ScreenshotCompression::medium,
         HistoryRetention::thirtyDays,
         CloudShareVisibility::publicLink},
        {"gif", "light", "14d", "Private", ScreenshotOutputFormat::jpeg, ScreenshotCompression::light,
         HistoryRetention::thirtyDays, CloudShareVisibility::publicLink},
        {"gif", "none", "1d", "private", ScreenshotOutputFormat::png, ScreenshotCompression::none,
         HistoryRetention::oneDay, CloudShareVisibility::privateUpload},
        {"gif",
         {},
         "forever",
         "link",
         ScreenshotOutputFormat::png,
         ScreenshotCompression::none,
         HistoryRetention::forever,
         CloudShareVisibility::publicLink},
        {"webp", "max", "7d", "anything", ScreenshotOutputFormat::webp, ScreenshotCompression::none,
         HistoryRetention::sevenDays, CloudShareVisibility::publicLink},
        {"HEIC",
         "High",
         "30D",
         {},
         ScreenshotOutputFormat::png,
         ScreenshotCompression::none,
         HistoryRetention::thirtyDays,
         CloudShareVisibility::publicLink},
        {"tiff",
         "high",
         {},
         {},
         ScreenshotOutputFormat::tiff,
         ScreenshotCompression::high,
         HistoryRetention::thirtyDays,
         CloudShareVisibility::publicLink},
    };
    for (const auto& row : rows) {
        // All four keys are rewritten for each row, so no value from the previous row can
        // influence the result.
        store.setValue(AppPreferences::screenshotOutputFormatKey, row.format);
        store.setValue(AppPreferences::screenshotCompressionKey, row.compression);
        store.setValue(AppPreferences::historyImageRetentionKey, row.retention);
        store.setValue(AppPreferences::cloudShareVisibilityKey, row.visibility);
        // Names the row in a failure message, for example "gif/light"; a missing format leaves the
        // part before the slash empty.
        const std::string label = row.format.toString().toStdString() + "/" + row.compression.toString().toStdString();
        EXPECT_EQ(AppPreferences::screenshotOutputFormat(), row.wantFormat) << label;
        EXPECT_EQ(AppPreferences::screenshotCompression(), row.wantCompression) << label;
        EXPECT_EQ(AppPreferences::historyImageRetention(), row.wantRetention) << label;
        EXPECT_EQ(AppPreferences::cloudShareVisibility(), row.wantVisibility) << label;
    }
}

TEST_F(PreferencesTest, FlagsAreOnWhenAbsentAndFollowTheStoredValue) {
    const char* keys[] = {AppPreferences::anonymousAnalyticsEnabledKey,
                          AppPreferences::historyDeleteConfirmationEnabledKey,
                          AppPreferences::screenshotEditorDeleteConfirmationEnabledKey};
    // Entry i must read the key at entry i above, and the loop bound of 3 has to grow with both
    // arrays.
    bool (*readers[])() = {AppPreferences::anonymousAnalyticsEnabled, AppPreferences::historyDeleteConfirmationEnabled,
                           AppPreferences::screenshotEditorDeleteConfirmationEnabled};
    for (int i = 0; i < 3; ++i) {
        store.setValue(keys[i], false);
        EXPECT_FALSE(readers[i]());
        // The flags also accept stored values that are not Booleans: the text "no" reads as off
        // and the number 1 as on.
        store.setValue(keys[i], QStringLiteral("no"));
        EXPECT_FALSE(readers[i]());
        store.setValue(keys[i], 1);
        EXPECT_TRUE(readers[i]());
        // With the key gone the reader returns to its default, which is on for all three flags.
        store.remove(keys[i]);
        EXPECT_TRUE(readers[i]());
    }
}

TEST_F(PreferencesTest, WritersStoreRawValuesAndNoVisibilityRemovesTheKey) {
    AppPreferences::setCloudShareVisibility(CloudShareVisibility::privateUpload);
    EXPECT_EQ(store.stringValue(AppPreferences::cloudShareVisibilityKey), "private");
    // Passing no visibility deletes the entry instead of storing an empty text, so the next read
    // gives the default public link.
    AppPreferences::setCloudShareVisibility(std::nullopt);
    EXPECT_FALSE(store.contains(AppPreferences::cloudShareVisibilityKey));
    EXPECT_EQ(AppPreferences::cloudShareVisibility(), CloudShareVisibility::publicLink);

    // All three are written before the first is checked, so a setter that wrote to another one's
    // key would show up.
    AppPreferences::setHistoryImageRetention(HistoryRetention::sevenDays);
    AppPreferences::setScreenshotCompression(ScreenshotCompression::high);
    AppPreferences::setScreenshotOutputFormat(ScreenshotOutputFormat::heic);
    EXPECT_EQ(store.stringValue(AppPreferences::historyImageRetentionKey), "7d");
    EXPECT_EQ(store.stringValue(AppPreferences::screenshotCompressionKey), "high");
    EXPECT_EQ(store.stringValue(AppPreferences::screenshotOutputFormatKey), "heic");
}

TEST(PreferenceTypes, RawValuesParseExactlyAndListInOrder) {
    EXPECT_EQ(fromRawValue<ScreenshotOutputFormat>("jpeg"), ScreenshotOutputFormat::jpeg);
    // Parsing accepts only the exact text and reports anything else as nullopt; choosing a
    // fallback is left to the preference accessors.
    EXPECT_EQ(fromRawValue<ScreenshotOutputFormat>("JPEG"), std::nullopt);
    EXPECT_EQ(fromRawValue<HistoryRetention>("forever"), HistoryRetention::forever);
    // List equality compares positions, so reordering the enum's cases fails here even if none is
    // added or removed.
    EXPECT_EQ(allCases<ScreenshotOutputFormat>(),
              (QList<ScreenshotOutputFormat>{ScreenshotOutputFormat::png, ScreenshotOutputFormat::jpeg,
                                             ScreenshotOutputFormat::webp, ScreenshotOutputFormat::heic,
                                             ScreenshotOutputFormat::tiff}));
    // The stored text differs from the enumerator's name, so renaming the enumerator must not
    // change what is written to the store.
    EXPECT_EQ(rawValue(CloudShareVisibility::publicLink), "link");
}
