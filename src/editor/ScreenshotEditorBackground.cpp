/*
 * Holds the tables of gradient templates and wallpapers, and the value type that says which
 * background is chosen. A table row ties an enum value to a name and a title; the name with a
 * family prefix is both the artwork's image name and the raw value, which is turned back into the
 * enum by searching the table. ScreenshotEditorBackground is made by static factories that set a
 * kind and, where that kind has one, its payload. Titles, equality and hashing look at the kind
 * first and then read only the payload belonging to it.
 */
#include "editor/ScreenshotEditorBackground.h"

#include <QColorSpace>
#include <QHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace {

// `name` is the hyphenated end of the image name, and `title` is the readable text.
struct TemplateRow {
    ScreenshotEditorGradientTemplate value;
    const char* raw;
    const char* name;
    const char* title;
};

// Rows must stand in the enum's order, because row() uses the value as an index. The same order
// carries over to allGradientTemplates() and the gradient presets.
constexpr TemplateRow kTemplates[] = {
    {ScreenshotEditorGradientTemplate::sapphireCurrent, "sapphireCurrent", "sapphire-current", "Sapphire Current"},
    {ScreenshotEditorGradientTemplate::violetOrbit, "violetOrbit", "violet-orbit", "Violet Orbit"},
    {ScreenshotEditorGradientTemplate::coralFold, "coralFold", "coral-fold", "Coral Fold"},
    {ScreenshotEditorGradientTemplate::jadeMirage, "jadeMirage", "jade-mirage", "Jade Mirage"},
    {ScreenshotEditorGradientTemplate::cobaltBloom, "cobaltBloom", "cobalt-bloom", "Cobalt Bloom"},
    {ScreenshotEditorGradientTemplate::amberTides, "amberTides", "amber-tides", "Amber Tides"},
    {ScreenshotEditorGradientTemplate::auroraVeil, "auroraVeil", "aurora-veil", "Aurora Veil"},
    {ScreenshotEditorGradientTemplate::roseQuartzDrift, "roseQuartzDrift", "rose-quartz-drift", "Rose Quartz Drift"},
    {ScreenshotEditorGradientTemplate::glacierFacets, "glacierFacets", "glacier-facets", "Glacier Facets"},
    {ScreenshotEditorGradientTemplate::terracottaSway, "terracottaSway", "terracotta-sway", "Terracotta Sway"},
    {ScreenshotEditorGradientTemplate::lapisCascade, "lapisCascade", "lapis-cascade", "Lapis Cascade"},
    {ScreenshotEditorGradientTemplate::lavenderSilk, "lavenderSilk", "lavender-silk", "Lavender Silk"},
    {ScreenshotEditorGradientTemplate::fernlight, "fernlight", "fernlight", "Fernlight"},
    {ScreenshotEditorGradientTemplate::sunlitOchre, "sunlitOchre", "sunlit-ochre", "Sunlit Ochre"},
    {ScreenshotEditorGradientTemplate::plumNebula, "plumNebula", "plum-nebula", "Plum Nebula"},
    {ScreenshotEditorGradientTemplate::arcticOpal, "arcticOpal", "arctic-opal", "Arctic Opal"},
};

struct WallpaperRow {
    ScreenshotEditorWallpaper value;
    const char* raw;
    const char* name;
    const char* title;
};

// The enum's order is required here too. Names and titles are independent: violet-nebula carries
// the title Ember Ribbons. Changing a name changes the raw value and the artwork looked up, while
// a title can change alone.
constexpr WallpaperRow kWallpapers[] = {
    {ScreenshotEditorWallpaper::gradientGlow, "gradientGlow", "gradient-glow", "Sunrise Fold"},
    {ScreenshotEditorWallpaper::violetNebula, "violetNebula", "violet-nebula", "Ember Ribbons"},
    {ScreenshotEditorWallpaper::geometricSunset, "geometricSunset", "geometric-sunset", "Cobalt Sunset"},
    {ScreenshotEditorWallpaper::mountainLake, "mountainLake", "mountain-lake", "Mountain Lake"},
    {ScreenshotEditorWallpaper::forestFalls, "forestFalls", "forest-falls", "Rolling Fields"},
    {ScreenshotEditorWallpaper::matterhornNight, "matterhornNight", "matterhorn-night", "Midnight Island"},
    {ScreenshotEditorWallpaper::duneSunset, "duneSunset", "dune-sunset", "Rosewater Dusk"},
    {ScreenshotEditorWallpaper::baliRidge, "baliRidge", "bali-ridge", "Turquoise Isles"},
    {ScreenshotEditorWallpaper::baliRice, "baliRice", "bali-rice", "Lime Ridge"},
    {ScreenshotEditorWallpaper::baliPalms, "baliPalms", "bali-palms", "Ocean Cliffs"},
    {ScreenshotEditorWallpaper::midnightWaves, "midnightWaves", "midnight-waves", "Cobalt Silk"},
    {ScreenshotEditorWallpaper::laplandAurora, "laplandAurora", "lapland-aurora", "Sequoia Flow"},
    {ScreenshotEditorWallpaper::maldivesBlue, "maldivesBlue", "maldives-blue", "Aqua Ribbons"},
    {ScreenshotEditorWallpaper::newYorkPanorama, "newYorkPanorama", "new-york-panorama", "City Horizon"},
    {ScreenshotEditorWallpaper::quebecSunset, "quebecSunset", "quebec-sunset", "Golden Valley"},
    {ScreenshotEditorWallpaper::purpleAlps, "purpleAlps", "purple-alps", "Violet Valley"},
    {ScreenshotEditorWallpaper::purpleNight, "purpleNight", "purple-night", "Violet Ember"},
    {ScreenshotEditorWallpaper::purpleBridge, "purpleBridge", "purple-bridge", "Violet Bridge"},
    {ScreenshotEditorWallpaper::purpleWildflowers, "purpleWildflowers", "purple-wildflowers", "Solar Bloom"},
};

// There is no range check, so the value must be one that has a row.
const TemplateRow& row(ScreenshotEditorGradientTemplate value) {
    return kTemplates[int(value)];
}
const WallpaperRow& row(ScreenshotEditorWallpaper value) {
    return kWallpapers[int(value)];
}

} // namespace

// sapphireCurrent becomes gradient-template-sapphire-current.
QString imageName(ScreenshotEditorGradientTemplate value) {
    return QStringLiteral("gradient-template-") + QLatin1String(row(value).name);
}
// mountainLake becomes wallpaper-mountain-lake. The prefixes keep the two families apart, so
// neither parser accepts the other's strings.
QString imageName(ScreenshotEditorWallpaper value) {
    return QStringLiteral("wallpaper-") + QLatin1String(row(value).name);
}
QString title(ScreenshotEditorGradientTemplate value) {
    return QString::fromLatin1(row(value).title);
}
QString title(ScreenshotEditorWallpaper value) {
    return QString::fromLatin1(row(value).title);
}
// The raw value is the full image name, so renaming artwork also changes what
// gradientTemplateFromRawValue() recognises.
QString rawValue(ScreenshotEditorGradientTemplate value) {
    return imageName(value);
}
QString rawValue(ScreenshotEditorWallpaper value) {
    return imageName(value);
}
QString rawValue(ScreenshotEditorWallpaperCategory value) {
    switch (value) {
    case ScreenshotEditorWallpaperCategory::all:
        return QStringLiteral("all");
    case ScreenshotEditorWallpaperCategory::dark:
        return QStringLiteral("dark");
    case ScreenshotEditorWallpaperCategory::blue:
        return QStringLiteral("blue");
    case ScreenshotEditorWallpaperCategory::cities:
        return QStringLiteral("cities");
    case ScreenshotEditorWallpaperCategory::purple:
        return QStringLiteral("purple");
    }
    // Reached only by a number outside the enum. Without a default case, compilers can warn when a
    // new category is not handled.
    return QString();
}

QList<ScreenshotEditorGradientTemplate> allGradientTemplates() {
    QList<ScreenshotEditorGradientTemplate> out;
    for (const TemplateRow& r : kTemplates)
        out.append(r.value);
    return out;
}
QList<ScreenshotEditorWallpaper> allWallpapers() {
    QList<ScreenshotEditorWallpaper> out;
    for (const WallpaperRow& r : kWallpapers)
        out.append(r.value);
    return out;
}
// This list is kept by hand, and wallpaperCategoryFromRawValue() searches it, so a category left
// out here cannot be parsed.
QList<ScreenshotEditorWallpaperCategory> allWallpaperCategories() {
    return {ScreenshotEditorWallpaperCategory::all, ScreenshotEditorWallpaperCategory::dark,
            ScreenshotEditorWallpaperCategory::blue, ScreenshotEditorWallpaperCategory::cities,
            ScreenshotEditorWallpaperCategory::purple};
}
// Compares whole image names, case included: the bare sapphire-current is not found and gives an
// empty result, as does any unknown string.
std::optional<ScreenshotEditorGradientTemplate> gradientTemplateFromRawValue(const QString& raw) {
    for (const TemplateRow& r : kTemplates)
        if (imageName(r.value) == raw)
            return r.value;
    return std::nullopt;
}
std::optional<ScreenshotEditorWallpaper> wallpaperFromRawValue(const QString& raw) {
    for (const WallpaperRow& r : kWallpapers)
        if (imageName(r.value) == raw)
            return r.value;
    return std::nullopt;
}
// Goes through rawValue() so that each category's spelling exists in one place only.
std::optional<ScreenshotEditorWallpaperCategory> wallpaperCategoryFromRawValue(const QString& raw) {
    for (ScreenshotEditorWallpaperCategory c : allWallpaperCategories())
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

// The payloads of other kinds keep their defaults, which is harmless because nothing compares or
// hashes them for this kind.
ScreenshotEditorBackground ScreenshotEditorBackground::gradientTemplate(ScreenshotEditorGradientTemplate value) {
    ScreenshotEditorBackground b;
    b.kind_ = Kind::gradientTemplate;
    b.template_ = value;
    return b;
}
ScreenshotEditorBackground ScreenshotEditorBackground::wallpaper(ScreenshotEditorWallpaper value) {
    ScreenshotEditorBackground b;
    b.kind_ = Kind::wallpaper;
    b.wallpaper_ = value;
    return b;
}
ScreenshotEditorBackground ScreenshotEditorBackground::plain(quint32 rgb) {
    ScreenshotEditorBackground b;
    b.kind_ = Kind::plain;
    // The top byte is dropped, so 0xFF336699 and 0x336699 become the same value and compare and
    // hash alike.
    b.rgb_ = rgb & 0xFFFFFFu;
    return b;
}
// This kind has no payload, so any two such values are equal.
ScreenshotEditorBackground ScreenshotEditorBackground::wallpaperDark() {
    ScreenshotEditorBackground b;
    b.kind_ = Kind::wallpaperDark;
    return b;
}
ScreenshotEditorBackground ScreenshotEditorBackground::customWallpaper() {
    ScreenshotEditorBackground b;
    b.kind_ = Kind::customWallpaper;
    return b;
}

// Unpacks the stored number whatever the kind is; the colour is meaningful for plain backgrounds
// and fully opaque.
QColor ScreenshotEditorBackground::plainQColor() const {
    return QColor(int((rgb_ >> 16) & 0xFF), int((rgb_ >> 8) & 0xFF), int(rgb_ & 0xFF));
}

// Only templates and wallpapers have artwork with a name; the other kinds give an empty result,
// which callers must check.
std::optional<QString> ScreenshotEditorBackground::artworkName() const {
    if (kind_ == Kind::gradientTemplate)
        return imageName(template_);
    if (kind_ == Kind::wallpaper)
        return imageName(wallpaper_);
    return std::nullopt;
}

QString ScreenshotEditorBackground::title() const {
    switch (kind_) {
    case Kind::gradientTemplate:
        // The leading colons are needed because this member function hides the free functions of
        // the same name.
        return ::title(template_);
    case Kind::wallpaper:
        return ::title(wallpaper_);
    case Kind::plain:
        // Pads to six hexadecimal digits, so 0x00AB0F gives #00AB0F rather than losing its leading
        // zeros.
        return QStringLiteral("#%1").arg(rgb_, 6, 16, QLatin1Char('0')).toUpper();
    case Kind::none:
        return QStringLiteral("None");
    case Kind::wallpaperDark:
        return QStringLiteral("Dark Abstract");
    case Kind::customWallpaper:
        return QStringLiteral("Custom Wallpaper");
    }
    return QString();
}

// The list is built on the first call and then shared; C++ guarantees that this happens once even
// with several threads. The returned reference stays valid until the program's statics are
// destroyed.
const QList<ScreenshotEditorBackground>& ScreenshotEditorBackground::gradientPresets() {
    static const QList<ScreenshotEditorBackground> presets = [] {
        QList<ScreenshotEditorBackground> out;
        for (ScreenshotEditorGradientTemplate t : allGradientTemplates())
            out.append(gradientTemplate(t));
        return out;
    }();
    return presets;
}

// Uses the system generator instead of a seeded one, so the pick is not repeatable. With sixteen
// presets the index runs from 0 to 15.
std::optional<ScreenshotEditorBackground> ScreenshotEditorBackground::randomGradientPreset() {
    const QList<ScreenshotEditorBackground>& presets = gradientPresets();
    if (presets.isEmpty())
        return std::nullopt;
    // bounded() draws without modulo bias.
    return presets.at(qsizetype(QRandomGenerator::system()->bounded(quint32(presets.size()))));
}

// An invalid colour becomes 0, which is the same number as black, and the alpha is dropped.
quint32 ScreenshotEditorBackground::plainRGB(const QColor& color) {
    if (!color.isValid())
        return 0;
    // Colours held as HSV, CMYK or another model are converted first, so the channel reads below
    // refer to RGB.
    const QColor srgb = color.toRgb();
    if (!srgb.isValid())
        return 0;
    // The clamp comes before the cast because converting a number outside the target's range is
    // undefined. The fraction is cut off, so 0.5 gives 127.
    const auto channel = [](float c) { return quint32(std::clamp(double(c) * 255.0, 0.0, 255.0)); };
    // Shifts bind tighter than the bitwise or: channels 1, 0.5 and 0 pack to 0xFF7F00.
    return channel(srgb.redF()) << 16 | channel(srgb.greenF()) << 8 | channel(srgb.blueF());
}

bool ScreenshotEditorBackground::operator==(const ScreenshotEditorBackground& other) const {
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::gradientTemplate:
        return template_ == other.template_;
    case Kind::wallpaper:
        return wallpaper_ == other.wallpaper_;
    case Kind::plain:
        return rgb_ == other.rgb_;
    // The remaining kinds have no payload, so a matching kind is enough.
    default:
        return true;
    }
}

// Must read the same payload as operator== for each kind; otherwise equal values could hash
// differently and be missed in a QHash or QSet.
size_t qHash(const ScreenshotEditorBackground& background, size_t seed) {
    size_t payload = 0;
    switch (background.kind()) {
    case ScreenshotEditorBackground::Kind::gradientTemplate:
        payload = size_t(background.gradientTemplateValue());
        break;
    case ScreenshotEditorBackground::Kind::wallpaper:
        payload = size_t(background.wallpaperValue());
        break;
    case ScreenshotEditorBackground::Kind::plain:
        payload = background.plainColor();
        break;
    default:
        break;
    }
    // The kind is mixed in because payload numbers repeat between kinds: the fourth template and
    // the fourth wallpaper can both be 3.
    return qHashMulti(seed, int(background.kind()), payload);
}
