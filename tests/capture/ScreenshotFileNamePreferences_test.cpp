/*
 * Checks how a screenshot's name is built from a prefix, a date preset and a custom pattern, and
 * how a file is then saved under it. baseName() takes these parts as arguments, while fileName()
 * reads them from the stored preferences and adds the extension. filePath() and saveUniqueFile()
 * go on to pick a name that is still free in a folder. The fixture points the shared preferences
 * at a temporary store, so setters called in one test don't reach the next. The last tests call
 * the date formatter directly with a fixed locale.
 */
#include "capture/output/ScreenshotFileNamePreferences.h"
#include "capture/output/UnicodeDateFormatter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace SFN = ScreenshotFileNamePreferences;
using Preset = ScreenshotDateFormatPreset;

namespace {
// The test framework builds a new fixture for each test, so each starts with an empty settings
// file in its own folder.
class FileNaming : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        SFN::setDefaults(store.get());
    }
    // Runs before the members are destroyed, so the preferences let go of the store while it still
    // exists.
    void TearDown() override { SFN::setDefaults(nullptr); }

    const QDateTime date{QDate(2024, 5, 1), QTime(14, 3, 7)};
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
};
} // namespace

TEST_F(FileNaming, NothingStoredGivesTheDefaultName) {
    EXPECT_EQ(SFN::fileName(date, QStringLiteral("png")), QStringLiteral("Glintframe_2024-05-01_14.03.07.png"));
}

TEST_F(FileNaming, EveryPresetAndPrefix) {
    struct Case {
        QString prefix;
        Preset preset;
        QString pattern;
        QString expected;
    };
    // Worked out rather than written down, because the date is in local time and its seconds since
    // 1970 depend on the machine's time zone.
    const QString ts = QString::number(date.toSecsSinceEpoch());
    // An underscore joins prefix and date unless the prefix, trimmed and with its slashes
    // replaced, already ends in a dash or underscore: "Shot-" and "//" get none. Leading dots
    // become dashes without counting for this, so ".." gives "--_2024-05-01". A blank pattern
    // falls back to the default format, but a quoted blank is a real pattern with an empty result:
    // it leaves "Glintframe_", or "Screenshot" if the prefix is empty too.
    const QList<Case> cases = {
        {"Glintframe", Preset::dateAndTimeWithSeconds, {}, "Glintframe_2024-05-01_14.03.07"},
        {"Glintframe", Preset::dateAndTime, {}, "Glintframe_2024-05-01_14.03"},
        {"Glintframe", Preset::dateAndTimeSpacedWithSeconds, {}, "Glintframe_2024-05-01 at 14.03.07"},
        {"Glintframe", Preset::dateAndTimeSpaced, {}, "Glintframe_2024-05-01 at 14.03"},
        {"Glintframe", Preset::compactWithSeconds, {}, "Glintframe_20240501_140307"},
        {"Glintframe", Preset::compact, {}, "Glintframe_20240501_1403"},
        {"Glintframe", Preset::dateOnly, {}, "Glintframe_2024-05-01"},
        {"Glintframe", Preset::timestamp, {}, "Glintframe_" + ts},
        {"Glintframe", Preset::custom, "yyyy/MM/dd", "Glintframe_2024-05-01"},
        {"Glintframe", Preset::custom, "HH:mm", "Glintframe_14-03"},
        {"Glintframe", Preset::custom, "   ", "Glintframe_2024-05-01_14.03.07"},
        {"Glintframe", Preset::custom, "' '", "Glintframe_"},
        {"", Preset::custom, "' '", "Screenshot"},
        {"Shot-", Preset::dateAndTimeWithSeconds, {}, "Shot-2024-05-01_14.03.07"},
        {"Shot_ ", Preset::dateAndTimeWithSeconds, {}, "Shot_2024-05-01_14.03.07"},
        {"a/b:c\\x", Preset::dateAndTimeWithSeconds, {}, "a-b-c-x_2024-05-01_14.03.07"},
        {"//", Preset::dateAndTimeWithSeconds, {}, "--2024-05-01_14.03.07"},
        {"   ", Preset::dateAndTimeWithSeconds, {}, "2024-05-01_14.03.07"},
        // Nothing in a name may hide it, garble a listing or make it read as another extension.
        {"a\nb\tc\x1b[31m\x7f", Preset::dateAndTimeWithSeconds, {}, "a-b-c-[31m-2024-05-01_14.03.07"},
        {QStringLiteral("x\u202Egnp.exe"), Preset::dateOnly, {}, "x-gnp.exe_2024-05-01"},
        {QStringLiteral("\u200Fa\u2066b\u2069\u061C"), Preset::dateOnly, {}, "-a-b--2024-05-01"},
        {QStringLiteral("a\u2028b\u2029c\u200Bd\u2060e\uFEFFf\u00ADg"),
         Preset::dateOnly,
         {},
         "a-b-c-d-e-f-g_2024-05-01"},
        {"", Preset::custom, QStringLiteral("'\u200B'HH'\u2028'mm"), "-14-03"},
        // Emoji and scripts spelt with zero-width joiners keep them.
        {QStringLiteral("\U0001F469\u200D\U0001F4BB\u0645\u200C\u06CC"),
         Preset::dateOnly,
         {},
         QStringLiteral("\U0001F469\u200D\U0001F4BB\u0645\u200C\u06CC_2024-05-01")},
        {".hidden", Preset::dateOnly, {}, "-hidden_2024-05-01"},
        {"..", Preset::dateOnly, {}, "--_2024-05-01"},
        {"", Preset::custom, "'.'HH", "-14"},
        {"", Preset::custom, QStringLiteral("'\n.'HH'\u202E'"), "-14-"},
        {"Shot", Preset::custom, "'.'HH", "Shot_.14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SFN::baseName(date, c.prefix, c.preset, c.pattern), c.expected)
            << c.prefix.toStdString() << " / " << c.pattern.toStdString();
}

TEST_F(FileNaming, SettersRemoveDefaultsAndKeepOtherValuesAsTyped) {
    // Equals the default once trimmed, so no key is stored.
    SFN::setPrefix(QStringLiteral("  Glintframe  "));
    EXPECT_FALSE(store->contains(QString::fromLatin1(SFN::prefixKey)));
    // An empty prefix is a choice of its own, distinct from an absent key: it is read back as
    // empty and the name starts with the date.
    SFN::setPrefix(QString());
    EXPECT_EQ(SFN::prefix(), QString());
    EXPECT_EQ(SFN::fileName(date, QStringLiteral("png")), QStringLiteral("2024-05-01_14.03.07.png"));
    SFN::setPreset(Preset::dateAndTimeWithSeconds);
    EXPECT_FALSE(store->contains(QString::fromLatin1(SFN::presetKey)));
    // Written past the setter to put an unknown preset in the store. Reading it gives the default
    // preset.
    store->setValue(QString::fromLatin1(SFN::presetKey), QStringLiteral("weekly"));
    EXPECT_EQ(SFN::preset(), Preset::dateAndTimeWithSeconds);
    SFN::setCustomPattern(QStringLiteral("  "));
    EXPECT_FALSE(store->contains(QString::fromLatin1(SFN::customPatternKey)));
    EXPECT_EQ(ScreenshotDateFormatPresets::title(Preset::custom), QStringLiteral("Custom\u2026"));
}

TEST_F(FileNaming, OverLongNamesAreCutToFitBeforeTheExtension) {
    // The limit counts bytes, not characters. This prefix alone takes 600 bytes, and ".webp" takes
    // 5 of the 255, which leaves room for at most 125 such letters.
    SFN::setPrefix(QString(300, QChar(u'é'))); // two bytes each in UTF-8
    const QString name = SFN::fileName(date, QStringLiteral("webp"));
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".webp")));
    EXPECT_TRUE(name.startsWith(QString(100, QChar(u'é'))));

    QTemporaryDir folder;
    QString error;
    auto first = SFN::saveUniqueFile(folder.path(), date, QStringLiteral("webp"), "one", &error);
    // The same date asks for the same name again. The added " 2" must fit within the 255 bytes as
    // well, and the extension must stay whole.
    auto second = SFN::saveUniqueFile(folder.path(), date, QStringLiteral("webp"), "two", &error);
    ASSERT_TRUE(first && second) << error.toStdString();
    EXPECT_TRUE(second->endsWith(QStringLiteral(" 2.webp")));
    EXPECT_LE(QFileInfo(*second).fileName().toUtf8().size(), 255);
}

TEST_F(FileNaming, TakenNamesGetTheNextNumberAndLinksAreNeverFollowed) {
    QTemporaryDir folder;
    const QDir d(folder.path());
    // Opening for writing creates the file, and the temporary object closes it at the end of the
    // statement.
    QFile(d.filePath("Glintframe_2024-05-01_14.03.07.png")).open(QIODevice::WriteOnly);
    d.mkdir(QStringLiteral("Glintframe_2024-05-01_14.03.07 2.png")); // a folder also takes the name
    const QString victim = d.filePath(QStringLiteral("victim.txt"));
    QFile(victim).open(QIODevice::WriteOnly);
    // A link to an existing file takes number 3. Number 4 is a link to nothing, which a check that
    // follows links would report as free.
    QFile::link(victim, d.filePath(QStringLiteral("Glintframe_2024-05-01_14.03.07 3.png")));
    QFile::link(d.filePath(QStringLiteral("nowhere")),
                d.filePath(QStringLiteral("Glintframe_2024-05-01_14.03.07 4.png")));

    EXPECT_EQ(QFileInfo(SFN::filePath(folder.path(), date, QStringLiteral("png"))).fileName(),
              QStringLiteral("Glintframe_2024-05-01_14.03.07 5.png"));
    QString error;
    // Gets the same number 5 as the call above, so asking for a path creates nothing.
    const auto saved = SFN::saveUniqueFile(folder.path(), date, QStringLiteral("png"), "image", &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(QFileInfo(*saved).fileName(), QStringLiteral("Glintframe_2024-05-01_14.03.07 5.png"));
    // The target of link 3 is still empty: the image was not written through it.
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    QFile written(*saved);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("image"));
}

// Custom patterns are Unicode date patterns: the fields that Qt's own syntax lacks or reads otherwise
// (weekday names, day of year, fractions, the AM/PM marker, quoted text) come out as dates, not letters.
TEST_F(FileNaming, CustomPatternsSpeakTheUnicodeDateSyntax) {
    // The 45 milliseconds serve the fraction rows: SSS gives 045, and S gives the first digit, 0,
    // without rounding.
    const QDateTime moment(QDate(2024, 5, 1), QTime(14, 3, 7, 45)); // a Wednesday, day 122 of 2024
    struct Case {
        QString pattern;
        QString expected;
    };
    // Day 122 is 31 + 29 + 31 + 30 + 1 in a leap year. At 14 o'clock, k counts hours from 1 to 24
    // and gives 14, while K counts from 0 to 11 and gives 2. Two single quotes stand for one
    // apostrophe.
    const QList<Case> cases = {
        {"EEEE", "Wednesday"},
        {"EEE", "Wed"},
        {"D", "122"},
        {"DDD", "122"},
        {"SSS", "045"},
        {"S", "0"},
        {"h.mm a", "2.03 PM"},
        {"yyyy-MM-dd 'at' HH.mm", "2024-05-01 at 14.03"},
        {"'Shot' yy", "Shot 24"},
        {"dd MMMM", "01 May"},
        {"HH'h'mm''ss", "14h03'07"},
        {"'week' w, 'quarter' Q", "week 18, quarter 2"},
        {"k K", "14 2"},
    };
    // Passed in so that weekday and month names and the PM marker don't depend on the machine's
    // language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Case& c : cases)
        EXPECT_EQ(UnicodeDateFormatter::format(moment, c.pattern, english), c.expected) << c.pattern.toStdString();

    // The whole name through the stored preferences: Unicode fields, then the usual sanitising.
    QLocale::setDefault(english);
    SFN::setPreset(Preset::custom);
    SFN::setCustomPattern(QStringLiteral("EEEE, D 'of' yyyy"));
    const QString name = SFN::fileName(moment, QStringLiteral("png"));
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(name.startsWith(QStringLiteral("Glintframe_"))) << name.toStdString();
    EXPECT_TRUE(name.contains(QStringLiteral(", 122 of 2024"))) << name.toStdString();
}

// Whatever the locale writes its numbers with, a file name has the digits 0-9.
TEST_F(FileNaming, PatternNumbersUseTheDigitsZeroToNine) {
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    // A precondition: if this locale wrote 5 as "5", the check below would pass without proving
    // anything.
    ASSERT_NE(arabic.toString(5), QStringLiteral("5")) << "this locale writes other digits";
    const QDateTime moment(QDate(2024, 5, 1), QTime(14, 3, 7));
    EXPECT_EQ(UnicodeDateFormatter::format(moment, QStringLiteral("yyyy-MM-dd_HH.mm.ss"), arabic),
              QStringLiteral("2024-05-01_14.03.07"));
}
