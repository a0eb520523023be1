/*
 * Translates the settings enums to and from the texts in the store, and reads and writes the
 * settings through that one store. Each enum has a table of value and text that serves both
 * directions and the list of cases. Getters look the key up on every call and keep no copy, so a
 * change shows at the next read. Text that matches no row is treated like an absent key, and the
 * getter's default applies. The output format's default depends on the stored compression.
 */
#include "core/AppPreferences.h"

#include "platform/UserDefaults.h"

namespace {
// Declared without a definition, so using an enum that has no table fails to compile instead of
// storing an empty text.
template <typename E> struct RawTable;
// In this and the following tables the texts are what the store holds between runs. Changing one
// makes a setting saved under the old text read as its default. Row order is also the order
// allCases() returns.
template <> struct RawTable<CloudShareVisibility> {
    static constexpr std::pair<CloudShareVisibility, const char*> rows[] = {
        {CloudShareVisibility::privateUpload, "private"}, {CloudShareVisibility::publicLink, "link"}};
};
template <> struct RawTable<ScreenshotCompression> {
    static constexpr std::pair<ScreenshotCompression, const char*> rows[] = {{ScreenshotCompression::none, "none"},
                                                                             {ScreenshotCompression::light, "light"},
                                                                             {ScreenshotCompression::medium, "medium"},
                                                                             {ScreenshotCompression::high, "high"}};
};
template <> struct RawTable<ScreenshotOutputFormat> {
    static constexpr std::pair<ScreenshotOutputFormat, const char*> rows[] = {{ScreenshotOutputFormat::png, "png"},
                                                                              {ScreenshotOutputFormat::jpeg, "jpeg"},
                                                                              {ScreenshotOutputFormat::webp, "webp"},
                                                                              {ScreenshotOutputFormat::heic, "heic"},
                                                                              {ScreenshotOutputFormat::tiff, "tiff"}};
};
template <> struct RawTable<HistoryRetention> {
    static constexpr std::pair<HistoryRetention, const char*> rows[] = {{HistoryRetention::oneDay, "1d"},
                                                                        {HistoryRetention::sevenDays, "7d"},
                                                                        {HistoryRetention::thirtyDays, "30d"},
                                                                        {HistoryRetention::forever, "forever"}};
};

// A linear search over the few rows. A value without a row gives a null string, which no row
// parses back, so a new enumerator needs its row before it can be stored.
template <typename E> QString raw(E value) {
    for (const auto& [v, text] : RawTable<E>::rows)
        if (v == value)
            return QString::fromLatin1(text);
    return {};
}

// A present key is read as a Boolean; an absent one is on.
bool flagDefaultingOn(const char* key) {
    // The presence test comes first because a plain Boolean read could not be relied on to tell an
    // absent key from a stored false.
    UserDefaults& d = AppPreferences::defaults();
    const QString k = QString::fromLatin1(key);
    return d.contains(k) ? d.boolValue(k) : true;
}

// Folds two cases into nullopt, an absent key and a text without a row, so callers need a single
// value_or() for both.
template <typename E> std::optional<E> stored(const char* key) {
    const auto text = AppPreferences::defaults().stringValue(QString::fromLatin1(key));
    return text ? fromRawValue<E>(*text) : std::nullopt;
}
} // namespace

// The whole text must match, case included: "png" parses, while "PNG" or "png " gives nullopt.
template <typename E> std::optional<E> fromRawValue(const QString& rawText) {
    for (const auto& [v, text] : RawTable<E>::rows)
        if (rawText == QLatin1String(text))
            return v;
    return std::nullopt;
}

template <typename E> QList<E> allCases() {
    QList<E> list;
    for (const auto& row : RawTable<E>::rows)
        list.append(row.first);
    return list;
}

// The template bodies live in this source file, so other files can link only to the instantiations
// listed here. A new enum needs its table above and a line in both groups.
template std::optional<CloudShareVisibility> fromRawValue<CloudShareVisibility>(const QString&);
template std::optional<ScreenshotCompression> fromRawValue<ScreenshotCompression>(const QString&);
template std::optional<ScreenshotOutputFormat> fromRawValue<ScreenshotOutputFormat>(const QString&);
template std::optional<HistoryRetention> fromRawValue<HistoryRetention>(const QString&);
template QList<CloudShareVisibility> allCases<CloudShareVisibility>();
template QList<ScreenshotCompression> allCases<ScreenshotCompression>();
template QList<ScreenshotOutputFormat> allCases<ScreenshotOutputFormat>();
template QList<HistoryRetention> allCases<HistoryRetention>();

QString rawValue(CloudShareVisibility v) {
    return raw(v);
}
QString rawValue(ScreenshotCompression v) {
    return raw(v);
}
QString rawValue(ScreenshotOutputFormat v) {
    return raw(v);
}
QString formatTitle(ScreenshotOutputFormat format) {
    // There is no default label, so a compiler can warn when a new enumerator has no title. The
    // return after the switch covers a value outside the enumerators.
    switch (format) {
    case ScreenshotOutputFormat::png:
        return QStringLiteral("PNG");
    case ScreenshotOutputFormat::jpeg:
        return QStringLiteral("JPEG");
    case ScreenshotOutputFormat::webp:
        return QStringLiteral("WebP");
    case ScreenshotOutputFormat::heic:
        return QStringLiteral("HEIC");
    case ScreenshotOutputFormat::tiff:
        return QStringLiteral("TIFF");
    }
    return {};
}

// PNG and TIFF count as lossless here; a new format does too until it is added to this test.
bool isLossy(ScreenshotOutputFormat format) {
    return format == ScreenshotOutputFormat::jpeg || format == ScreenshotOutputFormat::webp ||
           format == ScreenshotOutputFormat::heic;
}

QString compressionTitle(ScreenshotCompression compression) {
    switch (compression) {
    case ScreenshotCompression::none:
        return QStringLiteral("None");
    case ScreenshotCompression::light:
        return QStringLiteral("Light");
    case ScreenshotCompression::medium:
        return QStringLiteral("Medium");
    case ScreenshotCompression::high:
        return QStringLiteral("High");
    }
    return {};
}

QString rawValue(HistoryRetention v) {
    return raw(v);
}

namespace AppPreferences {
UserDefaults& defaults() {
    return UserDefaults::standard();
}

bool historyDeleteConfirmationEnabled() {
    return flagDefaultingOn(historyDeleteConfirmationEnabledKey);
}
bool anonymousAnalyticsEnabled() {
    return flagDefaultingOn(anonymousAnalyticsEnabledKey);
}
bool screenshotEditorDeleteConfirmationEnabled() {
    return flagDefaultingOn(screenshotEditorDeleteConfirmationEnabledKey);
}

// Exactly "private" gives privateUpload. An absent key, an unknown text or "Private" all give
// publicLink.
CloudShareVisibility cloudShareVisibility() {
    const auto text = defaults().stringValue(QString::fromLatin1(cloudShareVisibilityKey));
    return text && *text == QLatin1String("private") ? CloudShareVisibility::privateUpload
                                                     : CloudShareVisibility::publicLink;
}

// Removing the key makes the getter return publicLink, as storing "link" would, but leaves no
// explicit choice in the store.
void setCloudShareVisibility(std::optional<CloudShareVisibility> visibility) {
    const QString key = QString::fromLatin1(cloudShareVisibilityKey);
    if (visibility)
        defaults().setValue(key, rawValue(*visibility));
    else
        defaults().remove(key);
}

// An unknown text such as "14d" gives thirtyDays, the same as no setting at all.
HistoryRetention historyImageRetention() {
    return stored<HistoryRetention>(historyImageRetentionKey).value_or(HistoryRetention::thirtyDays);
}

void setHistoryImageRetention(HistoryRetention retention) {
    defaults().setValue(QString::fromLatin1(historyImageRetentionKey), rawValue(retention));
}

ScreenshotCompression screenshotCompression() {
    return stored<ScreenshotCompression>(screenshotCompressionKey).value_or(ScreenshotCompression::none);
}

void setScreenshotCompression(ScreenshotCompression compression) {
    defaults().setValue(QString::fromLatin1(screenshotCompressionKey), rawValue(compression));
}

// Without a valid stored format the compression decides: "medium" gives JPEG, so that the level
// has an effect, while "none" or no level gives PNG. Changing the compression can therefore change
// the format until a format is saved.
ScreenshotOutputFormat screenshotOutputFormat() {
    if (auto format = stored<ScreenshotOutputFormat>(screenshotOutputFormatKey))
        return *format;
    return screenshotCompression() != ScreenshotCompression::none ? ScreenshotOutputFormat::jpeg
                                                                  : ScreenshotOutputFormat::png;
}

// Once a format is saved, the compression level no longer influences which format is read.
void setScreenshotOutputFormat(ScreenshotOutputFormat format) {
    defaults().setValue(QString::fromLatin1(screenshotOutputFormatKey), rawValue(format));
}

// The two are read one after the other and passed on unreconciled: a stored "png" with "high"
// returns both as they are, and isLossy() tells whether the level applies. An empty store gives
// PNG and none.
ScreenshotOutputOptions screenshotOutputOptions() {
    return {screenshotOutputFormat(), screenshotCompression()};
}
} // namespace AppPreferences
