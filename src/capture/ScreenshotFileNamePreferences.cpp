/*
 * Builds screenshot file names from a stored prefix and date format, then finds or creates a free
 * file in a folder. A name grows in steps: formattedDate() gives the date text, baseName() joins
 * the prefix, and candidateName() adds a number and the extension within the byte limit. The
 * settings live in one store reached through defaults(); a setting equal to its default is removed
 * rather than written. filePath() only looks for a free name, while createUniqueFile() claims it
 * by creating the file.
 */
#include "capture/ScreenshotFileNamePreferences.h"

#include "capture/UnicodeDateFormatter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {
// Not owned: the store must outlive its use here, and null brings back the standard one.
UserDefaults* storeOverride = nullptr;

struct PresetInfo {
    ScreenshotDateFormatPreset preset;
    const char* raw;
    const char* title;
};

// Rows must stand in the order of the enum's values, because info() indexes by them. The raw text
// is what gets saved and, except in the last two rows, also the pattern given to the formatter.
// Changing one makes a saved choice unknown to fromRawValue().
const PresetInfo presetTable[] = {
    {ScreenshotDateFormatPreset::dateAndTimeWithSeconds, "yyyy-MM-dd_HH.mm.ss", "YYYY-MM-DD_HH.mm.ss"},
    {ScreenshotDateFormatPreset::dateAndTime, "yyyy-MM-dd_HH.mm", "YYYY-MM-DD_HH.mm"},
    {ScreenshotDateFormatPreset::dateAndTimeSpacedWithSeconds, "yyyy-MM-dd 'at' HH.mm.ss", "YYYY-MM-DD at HH.mm.ss"},
    {ScreenshotDateFormatPreset::dateAndTimeSpaced, "yyyy-MM-dd 'at' HH.mm", "YYYY-MM-DD at HH.mm"},
    {ScreenshotDateFormatPreset::compactWithSeconds, "yyyyMMdd_HHmmss", "YYYYMMDD_HHmmss"},
    {ScreenshotDateFormatPreset::compact, "yyyyMMdd_HHmm", "YYYYMMDD_HHmm"},
    {ScreenshotDateFormatPreset::dateOnly, "yyyy-MM-dd", "YYYY-MM-DD"},
    {ScreenshotDateFormatPreset::timestamp, "timestamp", "Unix Timestamp"},
    {ScreenshotDateFormatPreset::custom, "custom", "Custom\u2026"},
};

const PresetInfo& info(ScreenshotDateFormatPreset preset) {
    return presetTable[int(preset)];
}

QString formatWithPattern(const QDateTime& date, const QString& pattern) {
    return UnicodeDateFormatter::format(date, pattern, QLocale());
}

QString timestampText(const QDateTime& date) {
    // Truncated toward zero, also before 1970.
    const qint64 ms = date.toMSecsSinceEpoch();
    // 1999 ms gives "1", and -1999 ms gives "-1".
    return QString::number(ms / 1000);
}

// Cuts text (whole code points) so that text + tail fits in the byte limit of a file name.
QString fitToNameLimit(const QString& text, const QString& tail) {
    // The tail is paid for first, so the number and extension survive the cut. Sizes are UTF-8
    // bytes, not characters: "é" costs two.
    const int budget = ScreenshotFileNamePreferences::maxFileNameBytes - int(tail.toUtf8().size());
    if (int(text.toUtf8().size()) <= budget)
        return text + tail;
    QString cut;
    int used = 0;
    // Going by code points keeps surrogate pairs whole. With three bytes left, a four-byte emoji
    // is dropped and the loop ends there, so no later, shorter character moves up into its place.
    for (const uint cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        const int bytes = int(ch.toUtf8().size());
        if (used + bytes > budget)
            break;
        cut += ch;
        used += bytes;
    }
    return cut + tail;
}

// With "png", n = 1 gives "base.png" and n = 2 gives "base 2.png". The number belongs to the tail,
// so long bases that get cut still yield different candidates.
QString candidateName(const QString& base, int n, const QString& extension) {
    const QString tail = (n < 2 ? QString() : QStringLiteral(" %1").arg(n)) + QLatin1Char('.') + extension;
    return fitToNameLimit(base, tail);
}

QString storedBaseName(const QDateTime& date) {
    return ScreenshotFileNamePreferences::baseName(date, ScreenshotFileNamePreferences::prefix(),
                                                   ScreenshotFileNamePreferences::preset(),
                                                   ScreenshotFileNamePreferences::customPattern());
}
} // namespace

namespace ScreenshotDateFormatPresets {
QList<ScreenshotDateFormatPreset> allCases() {
    QList<ScreenshotDateFormatPreset> all;
    for (const auto& p : presetTable)
        all << p.preset;
    return all;
}
QString rawValue(ScreenshotDateFormatPreset preset) {
    return QString::fromUtf8(info(preset).raw);
}
QString title(ScreenshotDateFormatPreset preset) {
    return QString::fromUtf8(info(preset).title);
}
std::optional<ScreenshotDateFormatPreset> fromRawValue(const QString& raw) {
    for (const auto& p : presetTable)
        if (raw == QString::fromUtf8(p.raw))
            return p.preset;
    return std::nullopt;
}
} // namespace ScreenshotDateFormatPresets

namespace ScreenshotFileNamePreferences {

UserDefaults& defaults() {
    return storeOverride ? *storeOverride : UserDefaults::standard();
}
void setDefaults(UserDefaults* store) {
    storeOverride = store;
}

// Only a missing value falls back to the default; an empty prefix from the store stays empty, and
// baseName() then leaves it out.
QString prefix() {
    return defaults().stringValue(QString::fromLatin1(prefixKey)).value_or(QString::fromLatin1(defaultPrefix));
}
// Trimming serves the comparison only; any other value is stored as typed.
void setPrefix(const QString& value) {
    if (value.trimmed() == QLatin1String(defaultPrefix))
        defaults().remove(QString::fromLatin1(prefixKey));
    else
        defaults().setValue(QString::fromLatin1(prefixKey), value);
}

ScreenshotDateFormatPreset preset() {
    const auto raw = defaults().stringValue(QString::fromLatin1(presetKey));
    if (!raw)
        return ScreenshotDateFormatPreset::dateAndTimeWithSeconds;
    // A saved value that matches no row is treated like a missing one.
    return ScreenshotDateFormatPresets::fromRawValue(*raw).value_or(ScreenshotDateFormatPreset::dateAndTimeWithSeconds);
}
void setPreset(ScreenshotDateFormatPreset value) {
    if (value == ScreenshotDateFormatPreset::dateAndTimeWithSeconds)
        defaults().remove(QString::fromLatin1(presetKey));
    else
        defaults().setValue(QString::fromLatin1(presetKey), ScreenshotDateFormatPresets::rawValue(value));
}

QString customPattern() {
    return defaults()
        .stringValue(QString::fromLatin1(customPatternKey))
        .value_or(QString::fromLatin1(defaultCustomPattern));
}
void setCustomPattern(const QString& value) {
    const QString trimmed = value.trimmed();
    // A blank pattern counts as the default, unlike a blank prefix, which is stored as a choice.
    if (trimmed.isEmpty() || trimmed == QLatin1String(defaultCustomPattern))
        defaults().remove(QString::fromLatin1(customPatternKey));
    else
        defaults().setValue(QString::fromLatin1(customPatternKey), value);
}

void reset() {
    defaults().remove(QString::fromLatin1(prefixKey));
    defaults().remove(QString::fromLatin1(presetKey));
    defaults().remove(QString::fromLatin1(customPatternKey));
}

// Path separators would otherwise make the text name another folder. "a/b:c" becomes "a-b-c".
QString sanitizedComponent(const QString& text) {
    QString out = text;
    for (const QChar c : {QChar(u'/'), QChar(u':'), QChar(u'\\'), QChar(u'\0')})
        out.replace(c, QLatin1Char('-'));
    return out.trimmed();
}

QString formattedDate(const QDateTime& date, ScreenshotDateFormatPreset preset, const QString& pattern) {
    switch (preset) {
    case ScreenshotDateFormatPreset::timestamp:
        return timestampText(date);
    case ScreenshotDateFormatPreset::custom: {
        const QString trimmed = pattern.trimmed();
        // A blank pattern means the default one, but a pattern that formats to nothing falls back
        // to the timestamp, so the name still carries the time.
        if (trimmed.isEmpty())
            return formatWithPattern(date, QString::fromLatin1(defaultCustomPattern));
        const QString text = formatWithPattern(date, trimmed);
        if (text.isEmpty())
            return timestampText(date);
        // Cleaned after formatting, so characters produced by the formatter are covered too:
        // "yyyy/MM/dd" can end as 2024-03-05. The preset patterns contain none of the replaced
        // characters.
        return sanitizedComponent(text);
    }
    default:
        return formatWithPattern(date, ScreenshotDateFormatPresets::rawValue(preset));
    }
}

QString baseName(const QDateTime& date, const QString& prefixValue, ScreenshotDateFormatPreset presetValue,
                 const QString& pattern) {
    const QString p = sanitizedComponent(prefixValue);
    const QString d = formattedDate(date, presetValue, pattern);
    // "Shot" and "2024-03-05" give "Shot_2024-03-05"; a prefix already ending in "_" or "-" gets
    // no second separator, so "Shot-" gives "Shot-2024-03-05".
    if (!p.isEmpty())
        return (p.endsWith(QLatin1Char('_')) || p.endsWith(QLatin1Char('-'))) ? QString(p + d)
                                                                              : QString(p + QLatin1Char('_') + d);
    return d.isEmpty() ? QStringLiteral("Screenshot") : d;
}

// Does not look at the disk, so the name may already be in use.
QString fileName(const QDateTime& date, const QString& extension) {
    return candidateName(storedBaseName(date), 1, extension);
}

// The name is free only at the moment of the check; nothing reserves it. The settings are read
// once, so every candidate shares the same base.
QString filePath(const QString& folder, const QDateTime& date, const QString& extension) {
    const QString base = storedBaseName(date);
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString path = dir.filePath(candidateName(base, n, extension));
        // A dangling link also occupies the name.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return path;
    }
}

// On success the caller owns the file, already open for writing. On failure the result is null and
// the reason goes to error, which may itself be null.
std::unique_ptr<QFile> createUniqueFile(const QString& folder, const QDateTime& date, const QString& extension,
                                        QString* error) {
    const QString base = storedBaseName(date);
    const QDir dir(folder);
    // The bound only stops a folder that refuses every name from looping for ever.
    for (int n = 1; n < 100000; ++n) {
        const QString path = dir.filePath(candidateName(base, n, extension));
        auto file = std::make_unique<QFile>(path);
        // NewOnly is O_CREAT|O_EXCL: it fails on anything at the name, a link included, and never follows it.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        // Only a taken name moves on to the next number. Other failures, such as a missing folder,
        // would repeat for each number, so they end the search at once.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            continue;
        if (error)
            *error = file->errorString();
        return nullptr;
    }
    if (error)
        *error = QStringLiteral("No free file name is left in the folder.");
    return nullptr;
}

} // namespace ScreenshotFileNamePreferences
