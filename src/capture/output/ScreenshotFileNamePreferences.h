#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class UserDefaults;

// How the date in a screenshot's file name is written. The raw value is the date pattern itself,
// except for the two keyword cases.
enum class ScreenshotDateFormatPreset {
    dateAndTimeWithSeconds,
    dateAndTime,
    dateAndTimeSpacedWithSeconds,
    dateAndTimeSpaced,
    compactWithSeconds,
    compact,
    dateOnly,
    timestamp,
    custom,
};

namespace ScreenshotDateFormatPresets {
QList<ScreenshotDateFormatPreset> allCases();
QString rawValue(ScreenshotDateFormatPreset preset);
QString title(ScreenshotDateFormatPreset preset);
std::optional<ScreenshotDateFormatPreset> fromRawValue(const QString& raw);
} // namespace ScreenshotDateFormatPresets

// The names of saved and uploaded screenshots: prefix, separator, date text, extension. Every value is
// read from the store at the moment of the call.
namespace ScreenshotFileNamePreferences {
inline constexpr const char* prefixKey = "screenshot_file_name_prefix";
inline constexpr const char* presetKey = "screenshot_file_name_preset";
inline constexpr const char* customPatternKey = "screenshot_file_name_custom_pattern";
inline constexpr const char* defaultPrefix = "Glintframe";
inline constexpr const char* defaultCustomPattern = "yyyy-MM-dd_HH.mm.ss";
// Longest file name most Linux file systems accept, in bytes of UTF-8.
inline constexpr int maxFileNameBytes = 255;

UserDefaults& defaults();
void setDefaults(UserDefaults* store); // nullptr: the standard store again

QString prefix();
void setPrefix(const QString& value);
ScreenshotDateFormatPreset preset();
void setPreset(ScreenshotDateFormatPreset value);
QString customPattern();
void setCustomPattern(const QString& value);
void reset();

// "/", ":", "\" and NUL become "-"; the ends are trimmed.
QString sanitizedComponent(const QString& text);
// Patterns are Unicode date patterns ("EEEE", "D", "SSS", "a", 'quoted text'), formatted in the user's
// time zone with the locale's month and weekday names and always the digits 0-9; the timestamp is
// plain decimal digits.
QString formattedDate(const QDateTime& date, ScreenshotDateFormatPreset preset, const QString& customPattern);
QString baseName(const QDateTime& date, const QString& prefix, ScreenshotDateFormatPreset preset,
                 const QString& customPattern);
// The stored preferences' name with the extension, cut so that it fits in maxFileNameBytes.
QString fileName(const QDateTime& date, const QString& extension);
// The name in the folder, made unique against what exists there now (" 2", " 3"… before the
// extension). Nothing is created; see createUniqueFile for the race-free form.
QString filePath(const QString& folder, const QDateTime& date, const QString& extension);
// Writes bytes as a new file in the folder under the stored preferences' name, taking the next numbered
// name while one is taken. The file appears under its name only complete, and nothing at a name (a
// file, a folder, a link) is ever replaced or written through. Answers the path, or nullopt with
// `error` set to the user's words ("No space left on the disk"); nothing is left behind then.
std::optional<QString> saveUniqueFile(const QString& folder, const QDateTime& date, const QString& extension,
                                      const QByteArray& bytes, QString* error);
} // namespace ScreenshotFileNamePreferences
