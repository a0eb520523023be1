#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

// The sixteen gradient templates, in panel order. The raw value is the image name.
enum class ScreenshotEditorGradientTemplate {
    sapphireCurrent,
    violetOrbit,
    coralFold,
    jadeMirage,
    cobaltBloom,
    amberTides,
    auroraVeil,
    roseQuartzDrift,
    glacierFacets,
    terracottaSway,
    lapisCascade,
    lavenderSilk,
    fernlight,
    sunlitOchre,
    plumNebula,
    arcticOpal,
};

// The nineteen wallpapers, in panel order. The raw value is the image name; titles are their own.
enum class ScreenshotEditorWallpaper {
    gradientGlow,
    violetNebula,
    geometricSunset,
    mountainLake,
    forestFalls,
    matterhornNight,
    duneSunset,
    baliRidge,
    baliRice,
    baliPalms,
    midnightWaves,
    laplandAurora,
    maldivesBlue,
    newYorkPanorama,
    quebecSunset,
    purpleAlps,
    purpleNight,
    purpleBridge,
    purpleWildflowers,
};

enum class ScreenshotEditorWallpaperCategory { all, dark, blue, cities, purple };

// "gradient-template-sapphire-current", …: the name the artwork is looked up by.
QString imageName(ScreenshotEditorGradientTemplate value);
QString imageName(ScreenshotEditorWallpaper value);
QString title(ScreenshotEditorGradientTemplate value);
QString title(ScreenshotEditorWallpaper value);
QString rawValue(ScreenshotEditorGradientTemplate value);
QString rawValue(ScreenshotEditorWallpaper value);
QString rawValue(ScreenshotEditorWallpaperCategory value);
QList<ScreenshotEditorGradientTemplate> allGradientTemplates();
QList<ScreenshotEditorWallpaper> allWallpapers();
QList<ScreenshotEditorWallpaperCategory> allWallpaperCategories();
std::optional<ScreenshotEditorGradientTemplate> gradientTemplateFromRawValue(const QString& raw);
std::optional<ScreenshotEditorWallpaper> wallpaperFromRawValue(const QString& raw);
std::optional<ScreenshotEditorWallpaperCategory> wallpaperCategoryFromRawValue(const QString& raw);

// What is drawn behind the screenshot: artwork, a plain sRGB colour, nothing, the procedural dark
// abstract wallpaper or the user's own wallpaper image (held by the presentation).
class ScreenshotEditorBackground {
public:
    enum class Kind { gradientTemplate, wallpaper, plain, none, wallpaperDark, customWallpaper };

    ScreenshotEditorBackground() = default;
    static ScreenshotEditorBackground gradientTemplate(ScreenshotEditorGradientTemplate value);
    static ScreenshotEditorBackground wallpaper(ScreenshotEditorWallpaper value);
    // Packed 0x00RRGGBB in sRGB; the top byte is ignored.
    static ScreenshotEditorBackground plain(quint32 rgb);
    static ScreenshotEditorBackground none() { return {}; }
    static ScreenshotEditorBackground wallpaperDark();
    static ScreenshotEditorBackground customWallpaper();

    Kind kind() const { return kind_; }
    // Meaningful only for their own kinds.
    ScreenshotEditorGradientTemplate gradientTemplateValue() const { return template_; }
    ScreenshotEditorWallpaper wallpaperValue() const { return wallpaper_; }
    quint32 plainColor() const { return rgb_; }
    QColor plainQColor() const;

    // The artwork name of a template or wallpaper, else nothing.
    std::optional<QString> artworkName() const;
    // "#FF8800" for plain colours, "None", "Dark Abstract", "Custom Wallpaper", or the artwork's title.
    QString title() const;

    // The sixteen templates in panel order, made once.
    static const QList<ScreenshotEditorBackground>& gradientPresets();
    // One of the presets, uniformly at random; nothing when there are none.
    static std::optional<ScreenshotEditorBackground> randomGradientPreset();
    // A colour as packed sRGB, each channel truncated (0.999 → 254); 0 when it cannot be made sRGB.
    static quint32 plainRGB(const QColor& color);

    bool operator==(const ScreenshotEditorBackground& other) const;
    bool operator!=(const ScreenshotEditorBackground& other) const { return !(*this == other); }

private:
    Kind kind_ = Kind::none;
    ScreenshotEditorGradientTemplate template_ = ScreenshotEditorGradientTemplate::sapphireCurrent;
    ScreenshotEditorWallpaper wallpaper_ = ScreenshotEditorWallpaper::gradientGlow;
    quint32 rgb_ = 0;
};

size_t qHash(const ScreenshotEditorBackground& background, size_t seed = 0);
