/*
 * Builds screenshot file names from three stored preferences and saves files under the first free
 * one. The prefix is sanitized and joined to the formatted date as a base name, then candidateName
 * adds a number and the extension and cuts the result to the byte limit. The preview, the path
 * lookup and the actual save share these steps, so they agree on the name. Default settings are
 * mostly represented by an absent key, which the getters turn back into the default.
 */
#include "capture/output/ScreenshotFileNamePreferences.h"

#include "platform/ExclusiveFileWriter.h"
#include "capture/output/UnicodeDateFormatter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {
UserDefaults* storeOverride = nullptr;

// Rows must keep the order of the ScreenshotDateFormatPreset enumerators, because info uses the
// enum value as the index. The raw text is both what is stored and, except for timestamp and
// custom, the pattern given to the formatter; changing one would make stored choices unreadable.
struct PresetInfo {
    ScreenshotDateFormatPreset preset;
    const char* raw;
    const char* title;
};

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
    // Integer division drops the fraction: 1999 ms gives 1 and -1500 ms gives -1.
    return QString::number(ms / 1000);
}

// Cuts text (whole code points) so that text + tail fits in the byte limit of a file name.
QString fitToNameLimit(const QString& text, const QString& tail) {
    // The tail is reserved in full, so only the text is shortened and the number and extension
    // survive. A tail of ".png" leaves 251 bytes for the text, " 2.png" leaves 249.
    const int budget = ScreenshotFileNamePreferences::maxFileNameBytes - int(tail.toUtf8().size());
    if (int(text.toUtf8().size()) <= budget)
        return text + tail;
    QString cut;
    int used = 0;
    // Going by code points keeps a surrogate pair whole, and counting UTF-8 bytes matches the
    // limit: of a text of two-byte letters, 125 fit into 251 bytes, using 250.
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

QString candidateName(const QString& base, int n, const QString& extension) {
    // The first candidate has no number: "shot.png", then "shot 2.png". The cut is made anew for
    // each tail, so even shortened names keep distinct numbers.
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

QString prefix() {
    // Only a missing key gives the default. An empty prefix is stored as such and means a name
    // without a prefix.
    return defaults().stringValue(QString::fromLatin1(prefixKey)).value_or(QString::fromLatin1(defaultPrefix));
}
void setPrefix(const QString& value) {
    // The comparison ignores outer spaces, but any other value is stored as typed;
    // sanitizedComponent trims it when a name is built.
    if (value.trimmed() == QLatin1String(defaultPrefix))
        defaults().remove(QString::fromLatin1(prefixKey));
    else
        defaults().setValue(QString::fromLatin1(prefixKey), value);
}

ScreenshotDateFormatPreset preset() {
    const auto raw = defaults().stringValue(QString::fromLatin1(presetKey));
    // No stored preset and an unknown one both give the default.
    if (!raw)
        return ScreenshotDateFormatPreset::dateAndTimeWithSeconds;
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
    // A blank pattern is not kept, so customPattern answers the default afterwards.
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

QString sanitizedComponent(const QString& text) {
    // Trimming comes first, so a newline at the end disappears while one inside the text becomes
    // "-".
    QString out = text.trimmed();
    for (QChar& c : out) {
        // Control characters and line separators garble listings and terminals; direction marks and
        // overrides make a name read differently from what it is ("…gnp.exe" shown as "…exe.png"), and
        // zero-width characters make two names that look alike differ. The zero-width (non-)joiners
        // stay: emoji sequences and several scripts are spelt with them.
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f) || c.category() == QChar::Separator_Line ||
                             c.category() == QChar::Separator_Paragraph;
        const bool invisible = c.category() == QChar::Other_Format && u != 0x200c && u != 0x200d;
        // Each unwanted character is replaced by exactly one "-", never removed: "a/b:c" becomes
        // "a-b-c".
        if (control || invisible || u == u'/' || u == u':' || u == u'\\')
            c = QLatin1Char('-');
    }
    return out;
}

QString formattedDate(const QDateTime& date, ScreenshotDateFormatPreset preset, const QString& pattern) {
    switch (preset) {
    case ScreenshotDateFormatPreset::timestamp:
        return timestampText(date);
    case ScreenshotDateFormatPreset::custom: {
        const QString trimmed = pattern.trimmed();
        if (trimmed.isEmpty())
            return formatWithPattern(date, QString::fromLatin1(defaultCustomPattern));
        const QString text = formatWithPattern(date, trimmed);
        // A pattern that produces no text falls back to the timestamp, so the name still tells
        // when the capture was made.
        if (text.isEmpty())
            return timestampText(date);
        // A typed pattern can bring in separators, which must not reach a path: "HH:mm" at five
        // past nine becomes "09-05". The built-in patterns contain none of the replaced characters
        // and skip this.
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
    QString name;
    // An underscore is added only if the prefix does not already end in a separator: "Shot" gives
    // "Shot_" and the date, "Shot-" is followed by the date directly. Without a prefix the date
    // stands alone, or "Screenshot" if that is empty too.
    if (!p.isEmpty())
        name = (p.endsWith(QLatin1Char('_')) || p.endsWith(QLatin1Char('-'))) ? QString(p + d)
                                                                              : QString(p + QLatin1Char('_') + d);
    else
        name = d.isEmpty() ? QStringLiteral("Screenshot") : d;
    // A leading dot would hide the saved file in Files.
    for (qsizetype i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('-');
    return name;
}

QString fileName(const QDateTime& date, const QString& extension) {
    return candidateName(storedBaseName(date), 1, extension);
}

QString filePath(const QString& folder, const QDateTime& date, const QString& extension) {
    const QString base = storedBaseName(date);
    const QDir dir(folder);
    // Starts with the unnumbered name and goes up until nothing exists there. The answer holds
    // only for this moment, since the name is not reserved.
    for (int n = 1;; ++n) {
        const QString path = dir.filePath(candidateName(base, n, extension));
        // A dangling link also occupies the name.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return path;
    }
}

std::optional<QString> saveUniqueFile(const QString& folder, const QDateTime& date, const QString& extension,
                                      const QByteArray& bytes, QString* error) {
    // The bytes are written once, before any name is tried. A write error therefore ends the save
    // early, and a taken name costs only another publish, not another write.
    ExclusiveFileWriter writer(folder);
    if (!writer.write(bytes)) {
        if (error)
            *error = writer.errorString();
        return std::nullopt;
    }
    // Read once, so all numbered candidates share the same base even if a preference changes
    // meanwhile.
    const QString base = storedBaseName(date);
    // The bound only stops a folder that refuses every name from looping for ever.
    for (int n = 1; n < 100000; ++n) {
        const QString name = candidateName(base, n, extension);
        // Only a taken name moves on to the next number, as continue here applies to the for loop.
        // Another failure ends the save with the writer's message.
        switch (writer.publish(name)) {
        case ExclusiveFileWriter::Outcome::written:
            return QDir(folder).filePath(name);
        case ExclusiveFileWriter::Outcome::nameTaken:
            continue;
        case ExclusiveFileWriter::Outcome::failed:
            if (error)
                *error = writer.errorString();
            return std::nullopt;
        }
    }
    // Reached after 99999 candidates were all taken.
    if (error)
        *error = QStringLiteral("No free file name is left in the folder.");
    return std::nullopt;
}

} // namespace ScreenshotFileNamePreferences
