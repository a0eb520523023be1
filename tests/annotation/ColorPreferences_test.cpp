/*
 * Checks the stored colour preferences and the helpers for hex text and colour matching. The store
 * tests work from both ends: they plant raw values through store() and read them with
 * AnnotationColorPreferences, or write with the preferences and inspect the raw record under the
 * same key. A stored colour is a list of four numbers from 0 to 1 with alpha last. The recent
 * colours and the palette are kept newest first, merge repeats and have a fixed maximum length.
 * Each test starts with an empty store, so their order does not matter.
 */
#include "ColorTestSupport.h"

#include "annotation/AnnotationStyle.h"

#include <QFile>
#include <QJsonDocument>
#include <limits>

namespace {

// Stores the values as doubles even when written as 0 or 1; the "integers" case builds its list
// directly to get real integers.
QVariantList numbers(std::initializer_list<double> values) {
    QVariantList list;
    for (double v : values)
        list.append(v);
    return list;
}

} // namespace

TEST_F(ColorStoreTest, FreshInstallUsesTheFirstPaletteColour) {
    EXPECT_TRUE(colorNear(AnnotationColorPreferences::defaultColor(), rgb(0.95, 0.23, 0.19)));
    // Two fallbacks in a row: with no last colour in use the initial colour is the default one,
    // and with no default stored that is the first palette colour.
    EXPECT_TRUE(colorNear(AnnotationColorPreferences::initialColor(), rgb(0.95, 0.23, 0.19)));
    EXPECT_TRUE(AnnotationColorPreferences::recentCustomColors().isEmpty());
    EXPECT_FALSE(AnnotationColorPreferences::rememberLastColorEnabled());
    EXPECT_EQ(AnnotationColorPreferences::palette(), AnnotationStyle::palette());
}

TEST_F(ColorStoreTest, ColourRecordValidity) {
    struct Case {
        const char* name;
        QVariant stored;
        bool valid;
    };
    // Comparisons with NaN are false, so a check for "below 0 or above 1" alone would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // QVariant would readily convert the text "0.2" and the boolean true to numbers. These cases
    // therefore require a look at the stored type, not just at whether a conversion succeeds.
    const std::vector<Case> cases{
        {"four numbers in range", numbers({0.1, 0.2, 0.3, 0.4}), true},
        {"bounds inclusive", numbers({0, 1, 0, 1}), true},
        {"integers", QVariantList{0, 1, 1, 1}, true},
        {"three numbers", numbers({0.1, 0.2, 0.3}), false},
        {"five numbers", numbers({0.1, 0.2, 0.3, 0.4, 0.5}), false},
        {"above one", numbers({1.2, 0.2, 0.3, 1}), false},
        {"negative", numbers({0.1, -0.01, 0.3, 1}), false},
        {"not finite", numbers({0.1, nan, 0.3, 1}), false},
        {"a string element", QVariantList{0.1, QStringLiteral("0.2"), 0.3, 1}, false},
        {"a boolean element", QVariantList{0.1, true, 0.3, 1}, false},
        {"a text", QStringLiteral("#FF0000"), false},
        {"a number", 1.0, false},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same key, so nothing is left over from the one before.
        store().setValue(AnnotationColorPreferences::defaultColorKey, c.stored);
        // color() exposes whether the record is valid, which defaultColor() hides behind its
        // fallback.
        EXPECT_EQ(AnnotationColorPreferences::color(AnnotationColorPreferences::defaultColorKey).has_value(), c.valid)
            << c.name;
        if (!c.valid) { // falls back to the first palette colour
            EXPECT_TRUE(colorNear(AnnotationColorPreferences::defaultColor(), AnnotationStyle::palette().first()))
                << c.name;
        }
    }
}

TEST_F(ColorStoreTest, ColoursKeepFullPrecisionThroughTheSettingsFile) {
    AnnotationColorPreferences::setDefaultColor(rgb(0.123456, 0.5, 0.987654, 0.5));
    // A second store on the same file sees what was written to disk, not what the first one holds
    // in memory.
    UserDefaults reopened(store().filePath());
    const auto record =
        AnnotationColorPreferences::componentsFromRecord(reopened.object(AnnotationColorPreferences::defaultColorKey));
    ASSERT_TRUE(record);
    // Rounded to 8 bits, 0.123456 would become 31 / 255 ≈ 0.1216 and miss by about 0.002, twenty
    // times the tolerance.
    EXPECT_NEAR((*record)[0], 0.123456, 1e-4); // finer than 8 bits (1/255 ≈ 0.004)
    EXPECT_NEAR((*record)[2], 0.987654, 1e-4);
    EXPECT_NEAR((*record)[3], 0.5, 1e-4);
    // A colour without an sRGB form stores nothing.
    AnnotationColorPreferences::setDefaultColor(QColor());
    EXPECT_TRUE(colorNear(AnnotationColorPreferences::defaultColor(), rgb(0.123456, 0.5, 0.987654, 0.5)));
}

TEST_F(ColorStoreTest, LastColourIsRememberedOnlyWhileTheSwitchIsOn) {
    AnnotationColorPreferences::setDefaultColor(rgb(0, 0, 1));
    // The switch starts off, so this call must leave no trace in the store.
    AnnotationColorPreferences::rememberLastColor(rgb(0, 1, 0));
    EXPECT_FALSE(store().contains(AnnotationColorPreferences::lastColorKey));
    EXPECT_TRUE(colorNear(AnnotationColorPreferences::initialColor(), rgb(0, 0, 1)));

    AnnotationColorPreferences::setRememberLastColorEnabled(true);
    AnnotationColorPreferences::rememberLastColor(rgb(0, 1, 0));
    EXPECT_TRUE(colorNear(AnnotationColorPreferences::initialColor(), rgb(0, 1, 0)));

    // Switching off keeps the stored last colour but stops using it, so the initial colour is the
    // default again.
    AnnotationColorPreferences::setRememberLastColorEnabled(false);
    EXPECT_TRUE(store().contains(AnnotationColorPreferences::lastColorKey));
    EXPECT_TRUE(colorNear(AnnotationColorPreferences::initialColor(), rgb(0, 0, 1)));
}

TEST_F(ColorStoreTest, RecentColoursAreMostRecentFirstWithoutNearDuplicates) {
    const QColor a = rgb(0.1, 0.2, 0.3), b = rgb(0.4, 0.5, 0.6), c = rgb(0.7, 0.1, 0.9);
    // Recorded oldest first, so the list reads c, b, a.
    for (const QColor& color : {a, b, c})
        AnnotationColorPreferences::recordRecentCustomColor(color);
    QList<QColor> recent = AnnotationColorPreferences::recentCustomColors();
    ASSERT_EQ(recent.size(), 3);
    EXPECT_TRUE(colorNear(recent[0], c));
    EXPECT_TRUE(colorNear(recent[2], a));

    // Within 0.015 in every component: the same entry, moved to the front with the new components.
    const QColor aAgain = rgb(0.11, 0.21, 0.29);
    AnnotationColorPreferences::recordRecentCustomColor(aAgain);
    recent = AnnotationColorPreferences::recentCustomColors();
    ASSERT_EQ(recent.size(), 3);
    // The tolerance is far below 0.01, so this fails if the old components of a were kept.
    EXPECT_TRUE(colorNear(recent[0], aAgain, 1e-4));
    EXPECT_TRUE(colorNear(recent[1], c));
    EXPECT_TRUE(colorNear(recent[2], b));

    // 0.02 away in one component is a different colour.
    AnnotationColorPreferences::recordRecentCustomColor(rgb(0.4, 0.52, 0.6));
    EXPECT_EQ(AnnotationColorPreferences::recentCustomColors().size(), 4);
}

TEST_F(ColorStoreTest, RecentListKeepsTheNewestEight) {
    // The reds are 0.05 apart, well over the 0.015 that would merge them, so nine separate entries
    // are offered. Red 0 drops out, leaving 0.4 at the front and 0.05 at the end.
    for (int i = 0; i < 9; ++i)
        AnnotationColorPreferences::recordRecentCustomColor(rgb(0.05 * i, 0.3, 0.6));
    const QList<QColor> recent = AnnotationColorPreferences::recentCustomColors();
    ASSERT_EQ(recent.size(), AnnotationColorPreferences::maxRecentCustomColors);
    EXPECT_TRUE(colorNear(recent.first(), rgb(0.4, 0.3, 0.6)));
    EXPECT_TRUE(colorNear(recent.last(), rgb(0.05, 0.3, 0.6))); // the first one fell out
}

TEST_F(ColorStoreTest, BuiltInPaletteColoursAreNeverRecordedAsRecent) {
    // The pairs sit on both sides of the 0.015 limit. In the last one the green byte differs by 4,
    // and 4 / 255 ≈ 0.0157 is just over it.
    const struct {
        QColor color;
        bool recorded;
    } cases[] = {
        {rgb(0, 0.48, 1), false},         // palette colour 2
        {rgb(0.01, 0.49, 0.99), false},   // within 0.015 of it
        {rgb(0, 0.48, 0.98), true},       // 0.02 away in blue
        {*colorFromHex("FFCC00"), false}, // palette colour 4
        {*colorFromHex("FFCD00"), false}, // 0.004 away in green
        {*colorFromHex("FFD000"), true},  // 0.016 away
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the size can only be 0 or 1 and the cases cannot merge with
        // one another.
        store().remove(AnnotationColorPreferences::recentCustomColorsKey);
        AnnotationColorPreferences::recordRecentCustomColor(c.color);
        EXPECT_EQ(AnnotationColorPreferences::recentCustomColors().size(), c.recorded ? 1 : 0)
            << hexString(c.color).toStdString();
    }
}

TEST_F(ColorStoreTest, MalformedListsReadAsEmptyOrSkipBadEntries) {
    // An element that is not a list at all makes the whole value unusable, even though the first
    // entry is well formed.
    store().setValue(AnnotationColorPreferences::recentCustomColorsKey,
                     QVariantList{numbers({0.1, 0.2, 0.3, 1}), QStringLiteral("red")});
    EXPECT_TRUE(AnnotationColorPreferences::recentCustomColors().isEmpty());
    // The next recording repairs the list: only the new colour remains.
    AnnotationColorPreferences::recordRecentCustomColor(rgb(0.3, 0.3, 0.9));
    // The well-formed entry is not carried over, since the list was read as empty before the new
    // colour was added.
    EXPECT_EQ(store().arrayValue(AnnotationColorPreferences::recentCustomColorsKey).size(), 1);

    // Here the elements are all lists, so bad ones are skipped singly: the second has three
    // numbers and the third has a component of 2. The two good ones keep their order.
    store().setValue(AnnotationColorPreferences::recentCustomColorsKey,
                     QVariantList{numbers({0.1, 0.2, 0.3, 1}), numbers({0.1, 0.2, 0.3}), numbers({2, 0, 0, 1}),
                                  numbers({0.5, 0.5, 0.5, 1})});
    const QList<QColor> recent = AnnotationColorPreferences::recentCustomColors();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_TRUE(colorNear(recent[1], rgb(0.5, 0.5, 0.5)));
    EXPECT_EQ(store().arrayValue(AnnotationColorPreferences::recentCustomColorsKey).size(),
              4); // reading repairs nothing
}

TEST_F(ColorStoreTest, AddingToThePaletteSeedsItWithTheBuiltInColours) {
    const QColor added = rgb(0.3, 0.6, 0.9);
    // Until now the palette was only the built-in default. The first addition has to bring those
    // eight along, or the user would be left with a single colour: 8 + 1 = 9.
    AnnotationColorPreferences::addToPalette(added);
    QList<QColor> palette = AnnotationColorPreferences::palette();
    ASSERT_EQ(palette.size(), 9);
    EXPECT_TRUE(colorNear(palette[0], added));
    EXPECT_TRUE(colorNear(palette[1], AnnotationStyle::palette()[0]));
    // A built-in colour moves to the front instead of being doubled; the list stops at 12.
    AnnotationColorPreferences::addToPalette(AnnotationStyle::palette()[3]);
    palette = AnnotationColorPreferences::palette();
    EXPECT_EQ(palette.size(), 9);
    EXPECT_TRUE(colorNear(palette[0], AnnotationStyle::palette()[3]));
    // Greens 0.1 apart make six distinct colours; 9 + 6 = 15 would exceed the maximum of 12.
    for (int i = 0; i < 6; ++i)
        AnnotationColorPreferences::addToPalette(rgb(0.5, 0.1 * i, 0.5));
    EXPECT_EQ(AnnotationColorPreferences::palette().size(), AnnotationColorPreferences::maxPaletteColors);
}

TEST(AnnotationColorText, HexFormatting) {
    // Alpha is dropped and components are rounded: 0.24 × 255 = 61.2 gives 3D and 0.05 × 255 =
    // 12.75 gives 0D.
    EXPECT_EQ(hexString(QColor::fromRgbF(1.f, 0.24f, 0.05f, 0.5f)), "#FF3D0D");
    // An invalid colour formats like black, so the text alone cannot tell the two apart.
    EXPECT_EQ(hexString(QColor()), "#000000");
    EXPECT_EQ(hexString(QColor(Qt::white)), "#FFFFFF");
    EXPECT_EQ(hexString(QColor::fromRgbF(0.95f, 0.23f, 0.19f)), "#F23B30");
    // An HSV colour is converted to sRGB first.
    EXPECT_EQ(hexString(QColor::fromHsvF(0.f, 1.f, 1.f)), "#FF0000");
}

// Accepted is one optional # and exactly six hex digits, with white space around them ignored.
// "+12345" has six characters and would pass a plain number conversion, which takes a sign, so
// each character has to be a digit.
TEST(AnnotationColorText, HexParsing) {
    const struct {
        const char* text;
        const char* parsed; // nullptr: no colour
    } cases[] = {
        {"#ff3d0d", "#FF3D0D"}, {"#1a2B3c", "#1A2B3C"}, {"  1A2B3C \n", "#1A2B3C"},
        {"#FFF", nullptr},      {"#FF3D0D80", nullptr}, {"##FF3D0D", nullptr},
        {"", nullptr},          {"red", nullptr},       {"#GG0000", nullptr},
        {"+12345", nullptr},    {"#12 345", nullptr},   {"#12345", nullptr},
    };
    for (const auto& c : cases) {
        const auto color = colorFromHex(QString::fromUtf8(c.text));
        if (!c.parsed) {
            EXPECT_FALSE(color) << c.text;
            // There is no colour to dereference below.
            continue;
        }
        ASSERT_TRUE(color) << c.text;
        EXPECT_EQ(hexString(*color), c.parsed);
        // A code carries no alpha, so the result is opaque.
        EXPECT_EQ(color->alphaF(), 1.f);
    }
}

// The measure is the straight-line distance over the components: 0.05 off in red and in green
// gives √0.005 ≈ 0.07, not 0.05. An invalid colour matches another invalid one but not a real
// colour.
TEST(AnnotationColorText, MatchingIsTheLooseSwatchTest) {
    const QColor red = QColor::fromRgbF(1, 0, 0);
    EXPECT_TRUE(annotationColorsMatch(red, QColor::fromRgbF(0.95f, 0.05f, 0.f)));    // ≈ 0.07
    EXPECT_TRUE(annotationColorsMatch(red, QColor::fromRgbF(0.9f, 0.f, 0.f)));       // 0.1
    EXPECT_FALSE(annotationColorsMatch(red, QColor::fromRgbF(0.85f, 0.f, 0.f)));     // 0.15
    EXPECT_FALSE(annotationColorsMatch(red, QColor::fromRgbF(1.f, 0.f, 0.f, 0.8f))); // alpha counts
    EXPECT_FALSE(annotationColorsMatch(red, QColor()));
    EXPECT_TRUE(annotationColorsMatch(QColor(), QColor()));
}
