/*
 * Turns the registered tool traits into what tool bars need: an ordered tool list, names, icons
 * and key shortcuts. The shortcut list is filtered from the tool bar list, and key matching walks
 * that shortcut list, asking the caller for each tool's current key. Modifiers are compared in the
 * stored mask form, so a Qt key event goes through shortcutModifiers() first. The pixelate icon is
 * painted here in code; the lists and that icon are built once and kept.
 */
#include "annotation/AnnotationToolCatalog.h"

#include "annotation/AnnotationToolTraits.h"
#include "core/Hotkeys.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace {

using T = AnnotationTool;

} // namespace

const QList<AnnotationTool>& AnnotationToolCatalog::catalogTools() {
    static const QList<T> tools = [] {
        QList<const AnnotationToolTraits*> offered;
        for (const AnnotationToolTraits* traits : AnnotationToolTraits::all())
            if (traits->toolBarOrder >= 0)
                offered.append(traits);
        // Tools with the same toolBarOrder stay in registration order.
        std::stable_sort(offered.begin(), offered.end(),
                         [](const auto* a, const auto* b) { return a->toolBarOrder < b->toolBarOrder; });
        QList<T> list;
        for (const AnnotationToolTraits* traits : offered)
            list.append(traits->tool);
        return list;
    }();
    return tools;
}

const QList<AnnotationTool>& AnnotationToolCatalog::shortcutTools() {
    static const QList<T> tools = [] {
        QList<T> list;
        // Starting from catalogTools() means a tool not offered on the bars cannot be reached by
        // key, even if it has a shortcut name.
        for (T tool : catalogTools())
            if (!shortcutName(tool).isEmpty())
                list.append(tool);
        return list;
    }();
    return tools;
}

QString AnnotationToolCatalog::displayName(AnnotationTool tool) {
    return QString::fromLatin1(AnnotationToolTraits::of(tool).displayName);
}

AnnotationToolIcon AnnotationToolCatalog::icon(AnnotationTool tool) {
    const AnnotationToolTraits& traits = AnnotationToolTraits::of(tool);
    // The values fill AnnotationToolIcon by position, so their order must follow its fields.
    return {QString::fromLatin1(traits.iconName), QString::fromLatin1(traits.preferredSymbol),
            QString::fromLatin1(traits.accessibilityDescription), traits.drawnPixelateIcon};
}

QString AnnotationToolCatalog::shortcutName(AnnotationTool tool) {
    return QString::fromLatin1(AnnotationToolTraits::of(tool).shortcutName);
}

std::optional<AnnotationKeyShortcut> AnnotationToolCatalog::defaultShortcut(AnnotationTool tool) {
    const QString name = shortcutName(tool);
    if (name.isEmpty())
        return std::nullopt;
    // A tool with a shortcut name can still lack a default; both cases come back as nothing.
    const std::optional<KeyboardShortcut> shortcut = Hotkeys::defaultShortcut(name);
    if (!shortcut)
        return std::nullopt;
    return AnnotationKeyShortcut{shortcut->carbonKeyCode, shortcut->carbonModifiers};
}

int AnnotationToolCatalog::shortcutModifiers(Qt::KeyboardModifiers modifiers) {
    // Each held modifier sets its own bit, so Ctrl+Shift gives 256 + 512 = 768; other Qt flags
    // leave no trace.
    int mask = 0;
    if (modifiers.testFlag(Qt::ControlModifier))
        mask |= kCtrl;
    if (modifiers.testFlag(Qt::ShiftModifier))
        mask |= kShift;
    if (modifiers.testFlag(Qt::AltModifier))
        mask |= kAlt;
    if (modifiers.testFlag(Qt::MetaModifier))
        mask |= kSuper;
    return mask;
}

std::optional<AnnotationTool> AnnotationToolCatalog::matchingShortcut(
    const AnnotationKeyShortcut& pressed,
    const std::function<std::optional<AnnotationKeyShortcut>(const QString&)>& currentShortcut) {
    const int relevant = kCtrl | kShift | kAlt | kSuper;
    // Both sides are masked, so stray bits in the pressed or the stored modifiers cannot block a
    // match. The four relevant ones must be equal: a plain letter does not match while Shift is
    // held.
    const AnnotationKeyShortcut key{pressed.keyCode, pressed.modifiers & relevant};
    // If two tools share a key, the one earlier in catalogue order wins.
    for (T tool : shortcutTools()) {
        const auto shortcut = currentShortcut(shortcutName(tool));
        if (shortcut && shortcut->keyCode == key.keyCode && (shortcut->modifiers & relevant) == key.modifiers)
            return tool;
    }
    return std::nullopt;
}

QImage AnnotationToolCatalog::pixelateToolIconImage(double devicePixelRatio) {
    // Zero, negative and NaN ratios fall back to 1.
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    QImage image(QSize(qRound(24 * dpr), qRound(24 * dpr)), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before painting starts, the drawing below can use 24-point coordinates at
    // every scale; a ratio of 1.5 gives 36 × 36 pixels.
    image.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Icons are laid out top-down, like the widget they sit in.
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2, 2, 20, 20), 2.5, 2.5);
    QPen pen(Qt::black, 2);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(frame, pen);
    // Three cells span 11 points, from 6.5 to 17.5, centred on 12. The corners and the middle of
    // the 3 × 3 grid are filled, which makes a checkerboard.
    const double cell = 11.0 / 3.0;
    const double a = 6.5, b = 6.5 + cell, c = 6.5 + 2 * cell;
    for (const QPointF& origin : {QPointF(a, a), QPointF(c, a), QPointF(b, b), QPointF(a, c), QPointF(c, c)})
        p.fillRect(QRectF(origin, QSizeF(cell, cell)), Qt::black);
    return image;
}

const QIcon& AnnotationToolCatalog::pixelateToolIcon() {
    // Pixmaps need a running QGuiApplication, so the icon is made on the first call and not at
    // program start.
    static const QIcon icon = [] {
        QIcon made;
        made.addPixmap(QPixmap::fromImage(pixelateToolIconImage(1)));
        made.addPixmap(QPixmap::fromImage(pixelateToolIconImage(2)));
        made.setIsMask(true);
        return made;
    }();
    return icon;
}
