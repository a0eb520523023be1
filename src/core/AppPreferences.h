#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class UserDefaults;

// The app-wide settings read in several places. Nothing is registered in advance: every accessor
// applies its default when it reads, so an absent key always reads as the default.

enum class CloudShareVisibility { privateUpload, publicLink };
enum class ScreenshotCompression { none, light, medium, high };
enum class ScreenshotOutputFormat { png, jpeg, webp, heic, tiff };
enum class HistoryRetention { oneDay, sevenDays, thirtyDays, forever };

// Raw values (what the store holds) and exact, case-sensitive parsing; allCases lists in declared order.
QString rawValue(CloudShareVisibility v);
QString rawValue(ScreenshotCompression v);
QString rawValue(ScreenshotOutputFormat v);
QString rawValue(HistoryRetention v);
template <typename E> std::optional<E> fromRawValue(const QString& raw);
template <typename E> QList<E> allCases();

// The name a format goes by on screen ("PNG", "JPEG", "WebP", "HEIC", "TIFF").
QString formatTitle(ScreenshotOutputFormat format);
// Whether the format trades detail for size, so a compression level applies to it.
bool isLossy(ScreenshotOutputFormat format);
// The name a compression level goes by on screen ("None", "Light", "Medium", "High").
QString compressionTitle(ScreenshotCompression compression);

struct ScreenshotOutputOptions {
    ScreenshotOutputFormat format = ScreenshotOutputFormat::png;
    ScreenshotCompression compression = ScreenshotCompression::none;
    bool operator==(const ScreenshotOutputOptions&) const = default;
};

namespace AppPreferences {
inline constexpr const char* historyDeleteConfirmationEnabledKey = "history_delete_confirmation_enabled";
inline constexpr const char* anonymousAnalyticsEnabledKey = "anonymous_analytics_enabled";
inline constexpr const char* screenshotEditorDeleteConfirmationEnabledKey =
    "screenshot_editor_delete_confirmation_enabled";
inline constexpr const char* cloudShareVisibilityKey = "cloud_share_visibility";
inline constexpr const char* historyImageRetentionKey = "history_image_retention";
inline constexpr const char* screenshotCompressionKey = "screenshot_compression_level";
inline constexpr const char* screenshotOutputFormatKey = "screenshot_output_format";

// The one store every accessor uses (the standard user defaults).
UserDefaults& defaults();

bool historyDeleteConfirmationEnabled();
bool anonymousAnalyticsEnabled();
bool screenshotEditorDeleteConfirmationEnabled();

CloudShareVisibility cloudShareVisibility();
// nullopt removes the key.
void setCloudShareVisibility(std::optional<CloudShareVisibility> visibility);

HistoryRetention historyImageRetention();
void setHistoryImageRetention(HistoryRetention retention);

ScreenshotCompression screenshotCompression();
void setScreenshotCompression(ScreenshotCompression compression);

ScreenshotOutputFormat screenshotOutputFormat();
void setScreenshotOutputFormat(ScreenshotOutputFormat format);

// Format and compression read together, at the time of an export.
ScreenshotOutputOptions screenshotOutputOptions();
} // namespace AppPreferences
