/*
 * Turns a symbol name into a tinted picture: a table maps the name to an SVG file, whose text is
 * rewritten for colour and stroke width and then rasterised. The pixmap and icon calls both end in
 * image, which answers known names from a cache of finished images and hands the rest to
 * renderSymbol. SVG text is kept in a second cache, one entry per file. The caches and the list of
 * unknown names are function-local statics shared without a lock, so drawing calls must not
 * overlap on different threads.
 */
#include "platform/IconSet.h"

#include "platform/TraceLog.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

// The icons live in the static core library, whose resource initialiser the linker may drop unless it
// is referenced.
static void initIconResources() {
    static const bool done = [] {
        // The macro declares a function at the place it is used, so it must stay outside every
        // namespace; inside the anonymous one below it would name a function that does not exist.
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace {

struct Entry {
    const char* name;
    const char* file;
    // The icon set has line icons only. A filled symbol whose outline icon is one closed shape draws
    // that shape filled in the tint, so it stays distinct from the outline symbol beside it.
    bool filled = false;
};

// Symbol name on the left, icon file (without .svg) on the right. Names with dots are the ones
// windows, menus and buttons use; names with dashes are the icon set's own names, kept as they are.
constexpr Entry kTable[] = {
    {"accessibility", "accessibility"},
    {"arrow.clockwise", "rotate-cw"},
    {"arrow.counterclockwise", "rotate-ccw"},
    {"arrow.down", "arrow-down"},
    {"arrow.up", "arrow-up"},
    {"arrow.up.forward", "arrow-up-right"},
    {"arrow.up.right", "arrow-up-right"},
    {"arrow.triangle.2.circlepath", "refresh-cw"},
    {"badge", "badge"},
    {"bolt.fill", "zap"},
    {"book", "book"},
    {"brain", "brain"},
    {"bubble.left.and.bubble.right", "messages-square"},
    {"bubble.left.and.bubble.right.fill", "messages-square"},
    {"camera", "camera"},
    {"camera.viewfinder", "scan"},
    {"captions.bubble", "captions"},
    {"chart.bar", "chart-bar"},
    {"check", "check"},
    {"checklist", "list-checks"},
    {"checkmark", "check"},
    {"checkmark.circle", "circle-check"},
    {"checkmark.circle.fill", "circle-check"},
    {"checkmark.seal.fill", "badge-check"},
    {"chevron.left", "chevron-left"},
    {"chevron.right", "chevron-right"},
    {"chevron.up.chevron.down", "chevrons-up-down"},
    {"circle", "circle"},
    {"clock", "clock"},
    {"clock.arrow.circlepath", "history"},
    {"cloud.fill", "cloud"},
    {"cloud-upload", "cloud-upload"},
    {"command", "command"},
    {"copy", "copy"},
    {"cpu", "cpu"},
    {"crop", "crop"},
    {"display", "monitor"},
    {"doc.on.clipboard", "clipboard-paste"},
    {"doc.on.doc", "copy"},
    {"doc.plaintext", "file-text"},
    {"doc.text", "file-text"},
    {"download", "download"},
    {"envelope", "mail"},
    {"exclamationmark.bubble", "message-square-warning"},
    {"exclamationmark.triangle.fill", "triangle-alert"},
    {"externaldrive", "hard-drive"},
    {"eye", "eye"},
    {"eye.slash", "eye-off"},
    {"eyedropper", "pipette"},
    {"flip-horizontal-2", "flip-horizontal-2"},
    {"focus", "focus"},
    {"folder", "folder"},
    {"gearshape", "settings"},
    {"gearshape.fill", "settings"},
    {"globe", "globe"},
    {"graduationcap", "graduation-cap"},
    {"hand.tap", "pointer"},
    {"house", "house"},
    {"icloud.and.arrow.up", "cloud-upload"},
    {"icloud.slash", "cloud-off"},
    {"info", "info"},
    {"key.horizontal.fill", "key-round"},
    {"keyboard", "keyboard"},
    {"laptopcomputer", "laptop"},
    {"lightbulb", "lightbulb"},
    {"line.3.horizontal.decrease.circle", "list-filter"},
    {"link", "link"},
    {"list.bullet", "list"},
    {"list.bullet.rectangle", "list"},
    {"lock", "lock"},
    {"lock.fill", "lock"},
    {"lock.shield", "shield-check"},
    {"macwindow", "app-window"},
    {"macwindow.on.rectangle", "app-window"},
    {"magnifyingglass", "search"},
    {"maximize", "maximize"},
    {"menubar.arrow.up.rectangle", "panel-top"},
    {"message.fill", "message-square"},
    {"mouse-pointer-2", "mouse-pointer-2"},
    {"move-up-right", "move-up-right"},
    {"network", "network"},
    {"paint-bucket", "paint-bucket"},
    {"panel-right-close", "panel-right-close"},
    {"pause.fill", "pause"},
    {"pencil", "pencil"},
    {"pencil.and.outline", "pen-line"},
    {"pencil-line", "pencil-line"},
    {"pencil.line", "pencil-line"},
    {"person.crop.circle.fill", "circle-user-round"},
    {"photo", "image"},
    {"photo.badge.plus", "image-plus"},
    {"photo.on.rectangle", "images"},
    {"photo.on.rectangle.angled", "images"},
    {"play.fill", "play"},
    {"plus", "plus"},
    {"questionmark.circle", "circle-question-mark"},
    {"rectangle.dashed", "square-dashed"},
    {"rectangle.dashed.badge.record", "screen-share"},
    {"rectangle.fill", "rectangle-horizontal", true},
    {"rectangle.on.rectangle", "layers"},
    {"rectangle.stack", "gallery-vertical-end"},
    {"rectangle-horizontal", "rectangle-horizontal"},
    {"redo-2", "redo-2"},
    {"rotate-cw", "rotate-cw"},
    {"server.rack", "server"},
    {"shuffle", "shuffle"},
    {"slash", "slash"},
    {"slider.horizontal.3", "sliders-horizontal"},
    {"sliders-horizontal", "sliders-horizontal"},
    {"sparkle", "sparkle"},
    {"sparkles", "sparkles"},
    {"square", "square"},
    {"square.and.arrow.up", "share"},
    {"square.and.pencil", "square-pen"},
    {"stamp", "stamp"},
    {"star", "star"},
    {"star.fill", "star", true},
    {"stop.fill", "square"},
    {"tag", "tag"},
    {"text.alignleft", "text-align-start"},
    {"text.insert", "text-cursor-input"},
    {"text.magnifyingglass", "text-search"},
    {"textformat.abc", "spell-check"},
    {"trash", "trash-2"},
    {"type", "type"},
    {"undo-2", "undo-2"},
    {"wand.and.stars", "wand-sparkles"},
    {"x", "x"},
    {"xmark", "x"},
    {"xmark.circle.fill", "circle-x"},
    {"zoom-in", "zoom-in"},
    {"zoom-out", "zoom-out"},
};

// A file name, not a symbol name: it goes straight to svgSource without another table lookup.
constexpr const char* kFallbackFile = "circle-question-mark";

// Built from kTable on first use. Inserting replaces an earlier value, so if two rows shared a
// name the later file would win.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const Entry& e : kTable)
            m.insert(QString::fromLatin1(e.name), QString::fromLatin1(e.file));
        return m;
    }();
    return map;
}

// Scans kTable because the hash keeps only the file. The match is on the symbol name: "star" and
// "star.fill" share one file, yet only the second is filled. A name outside the table gives false,
// so the fallback icon stays an outline.
bool isFilled(const QString& name) {
    for (const Entry& e : kTable)
        if (e.filled && name == QLatin1String(e.name))
            return true;
    return false;
}

QStringList& unknown() {
    static QStringList list;
    return list;
}

QString pathForFile(const QString& file) {
    return QStringLiteral(":/icons/") + file + QStringLiteral(".svg");
}

// Reads each file once and returns an implicitly shared copy, so the replacements renderSymbol
// makes detach from the cached text and leave it as it was read.
QByteArray svgSource(const QString& file) {
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(file);
    if (it != cache.end())
        return *it;
    // Has to come before the file is opened, since the icons can only be found once their
    // resources are registered.
    initIconResources();
    QFile f(pathForFile(file));
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    // A file that could not be opened is cached as empty bytes too, so it is not tried again and
    // its symbol draws as a transparent square.
    cache.insert(file, bytes);
    return bytes;
}

// Widths are in the SVG's own units, so strokes scale with the icon. The regular width formats as
// "2", which leaves the matched stroke attribute unchanged.
double strokeWidth(SymbolWeight weight) {
    switch (weight) {
    case SymbolWeight::regular:
        return 2.0;
    case SymbolWeight::medium:
        return 2.25;
    case SymbolWeight::semibold:
        return 2.5;
    case SymbolWeight::bold:
        return 2.75;
    }
    return 2.0;
}

} // namespace

namespace IconSet {

// Only builds the path from the table; it neither opens the file nor registers the resources.
std::optional<QString> resourcePath(const QString& name) {
    auto it = table().find(name);
    if (it == table().end())
        return std::nullopt;
    return pathForFile(*it);
}

bool contains(const QString& name) {
    return table().contains(name);
}

// The hash returns its keys in no particular order; sorting makes the result stable between runs.
QStringList names() {
    QStringList list = table().keys();
    list.sort();
    return list;
}

QStringList unknownRequests() {
    return unknown();
}

void clearUnknownRequests() {
    unknown().clear();
}

// Rounds 1.2 times the point size to the nearest pixel: 13 gives 15.6 and so 16, while 16 gives
// 19.2 and so 19. Zero or negative sizes give 1.
int sideForPointSize(qreal pointSize) {
    return std::max(1, int(std::lround(pointSize * 1.2)));
}

namespace {
// Rendered symbols by everything that shapes their pixels. The capture overlay builds its bars afresh for
// every capture, so the same few dozen symbols are asked for each time; parsing and rendering their SVGs
// was most of the time it took to open. Bounded in bytes: when full it starts over.
struct RenderedSymbols {
    // A 19-pixel symbol at dpr 2 takes 38 × 38 × 4 = 5776 bytes, so about 363 of them fit.
    static constexpr qsizetype maxBytes = 2 * 1024 * 1024;
    QHash<QString, QImage> images;
    // Sum of sizeInBytes over images; the two must change together.
    qsizetype bytes = 0;

    // The colour part includes alpha, so normal and disabled tints get separate entries. Names
    // come from the table, where none holds a percent sign that a later arg call could take for a
    // placeholder.
    static QString key(const QString& name, qreal side, const QColor& tint, SymbolWeight weight, qreal dpr) {
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(name)
            .arg(side)
            .arg(tint.rgba64().toArgb32(), 0, 16)
            .arg(int(weight))
            .arg(dpr);
    }
    // Expects a key that is not stored yet, as after the miss in image; replacing an entry would
    // count its bytes twice. An image larger than maxBytes is still stored, alone, and the next
    // insert drops it.
    void insert(const QString& key, const QImage& image) {
        if (bytes + image.sizeInBytes() > maxBytes) {
            images.clear();
            bytes = 0;
        }
        images.insert(key, image);
        bytes += image.sizeInBytes();
    }
};

RenderedSymbols& renderedSymbols() {
    static RenderedSymbols cache;
    return cache;
}

// Declared ahead because image calls it; the definition further down reopens the same anonymous
// namespace.
QImage renderSymbol(const QString& name, qreal side, const QColor& tint, SymbolWeight weight, qreal dpr);
} // namespace

QImage image(const QString& name, qreal side, const QColor& tint, SymbolWeight weight, qreal dpr) {
    // A name missing from the table is drawn each time, so every such request is noted.
    if (!table().contains(name))
        return renderSymbol(name, side, tint, weight, dpr);
    RenderedSymbols& cache = renderedSymbols();
    const QString key = RenderedSymbols::key(name, side, tint, weight, dpr);
    // The returned copy shares its pixels with the cache until the caller modifies it, which
    // detaches the copy.
    if (auto it = cache.images.constFind(key); it != cache.images.constEnd())
        return *it;
    QImage out = renderSymbol(name, side, tint, weight, dpr);
    cache.insert(key, out);
    return out;
}

namespace {
QImage renderSymbol(const QString& name, qreal side, const QColor& tint, SymbolWeight weight, qreal dpr) {
    QString file;
    auto it = table().find(name);
    if (it != table().end()) {
        file = *it;
    } else {
        file = QString::fromLatin1(kFallbackFile);
        // A name is listed and traced once, however often it is drawn, until clearUnknownRequests
        // empties the list.
        if (!unknown().contains(name)) {
            unknown().append(name);
            debugTrace(QStringLiteral("[IconSet] no icon for symbol name \"%1\"").arg(name));
        }
    }
    QByteArray svg = svgSource(file);
    // Must run before the tint replacement below, which also colours the fill written here; in the
    // other order the shape would keep an unresolved currentColor.
    if (isFilled(name))
        svg.replace("fill=\"none\"", "fill=\"currentColor\"");
    // HexRgb leaves out the alpha, which is applied as painter opacity instead.
    svg.replace("currentColor", tint.name(QColor::HexRgb).toLatin1());
    const QByteArray stroke =
        QByteArray("stroke-width=\"") + QByteArray::number(strokeWidth(weight)) + QByteArray("\"");
    // Matches this exact text only, so a stroke written with another width keeps it.
    svg.replace("stroke-width=\"2\"", stroke);

    // Rounds up so a fractional size is not cut short: side 19 at dpr 1.5 is 28.5, giving 29
    // pixels. The minimum of 1 avoids a null image.
    const int px = std::max(1, int(std::ceil(side * dpr)));
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the renderer paints over only part of them, or
    // none when the SVG is invalid.
    out.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (renderer.isValid()) {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(tint.alphaF());
        renderer.render(&painter, QRectF(0, 0, px, px));
    }
    // Set after painting: a ratio set earlier would make the painter scale its coordinates, and
    // the px-sized rectangle would overrun the image.
    out.setDevicePixelRatio(dpr);
    return out;
}
} // namespace

QPixmap pixmap(const QString& name, qreal pointSize, const QColor& tint, SymbolWeight weight, qreal dpr) {
    return QPixmap::fromImage(image(name, sideForPointSize(pointSize), tint, weight, dpr));
}

// Adds four pixmaps, normal and disabled at each ratio; at 16 points they are 19 and 38 pixels
// wide.
QIcon icon(const QString& name, const QColor& tint, qreal pointSize, SymbolWeight weight) {
    QIcon result;
    for (qreal dpr : {1.0, 2.0}) {
        result.addPixmap(pixmap(name, pointSize, tint, weight, dpr), QIcon::Normal);
        QColor disabled = tint;
        // Scales the tint's own alpha, so an opaque tint drops to 0.4 and one at 0.5 to 0.2.
        disabled.setAlphaF(tint.alphaF() * 0.4);
        result.addPixmap(pixmap(name, pointSize, disabled, weight, dpr), QIcon::Disabled);
    }
    return result;
}

} // namespace IconSet
