#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <optional>

// Stroke weights of a symbol, from thin strokes for body text to heavier ones for small badges.
enum class SymbolWeight { regular, medium, semibold, bold };

// The one table from the symbol names the program asks for ("camera.viewfinder", "gearshape",
// "undo-2", ...) to the line icons shipped in resources/icons/. Icons are monochrome templates and
// are tinted when drawn; a filled name ("rectangle.fill") draws its outline icon's shape filled. A name missing from
// the table draws a visible question-mark fallback and is remembered in unknownRequests(), so a test can report every
// name the code asked for in vain.
namespace IconSet {
// The resource path of the icon behind a name, or none when the name is not in the table.
std::optional<QString> resourcePath(const QString& name);
bool contains(const QString& name);
QStringList names();
// Names asked for through image()/pixmap()/icon() that the table does not know, in order of first use.
QStringList unknownRequests();
void clearUnknownRequests();

// The pixel side of a symbol drawn at a point size like the text beside it.
int sideForPointSize(qreal pointSize);

// The symbol drawn in tint on a transparent square of side logical pixels (times dpr device pixels).
QImage image(const QString& name, qreal side, const QColor& tint, SymbolWeight weight = SymbolWeight::regular,
             qreal dpr = 1.0);
// Same as image() for a symbol configured at a point size.
QPixmap pixmap(const QString& name, qreal pointSize, const QColor& tint, SymbolWeight weight = SymbolWeight::regular,
               qreal dpr = 1.0);
// An icon with normal and disabled modes in tint.
QIcon icon(const QString& name, const QColor& tint, qreal pointSize = 16, SymbolWeight weight = SymbolWeight::regular);
} // namespace IconSet
