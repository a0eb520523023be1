/*
 * Draws a button of a tinted symbol and an optional title, entirely by its own paintEvent(). The
 * label and style are the source for everything: refreshAppearance() copies the label to the base
 * class and asks for a new layout and repaint, sizeHint() measures it, and paintEvent() draws it.
 * Measuring and drawing must use the same font, leading space and gap, or the title no longer fits
 * the width. Hover is tracked in a flag here, while pressed, focused and enabled come from the
 * base class.
 */
#include "ui/HistorySoftButton.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
// Also the width of a button without a title.
constexpr int kHeight = 28;
constexpr qreal kSymbolSize = 12;
constexpr qreal kRadius = 7;
constexpr qreal kSymbolGap = 4;
} // namespace

HistorySoftButton::HistorySoftButton(const std::optional<QString>& title, const QString& symbol, Style style,
                                     QWidget* parent)
    : QPushButton(parent), symbol_(symbol), style_(style), label_(title) {
    // Only a click runs it: in a dialog a push button would otherwise answer Return.
    setAutoDefault(false);
    setDefault(false);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshAppearance();
}

void HistorySoftButton::setStyle(Style style) {
    style_ = style;
    refreshAppearance();
}

void HistorySoftButton::refreshAppearance() {
    setText(label_.value_or(QString()));
    // Without a title the name is the tool tip of this moment, so a tool tip set later needs
    // another refreshAppearance() to be announced.
    setAccessibleName(label_.value_or(toolTip()));
    setFont(titleFont());
    updateGeometry();
    update();
}

QFont HistorySoftButton::titleFont() const {
    return Appearance::systemFont(12.5, QFont::Medium);
}

QColor HistorySoftButton::tint(bool dark) const {
    switch (style_) {
    case Style::primary:
        return Appearance::color(SystemColor::orange, dark);
    case Style::secondary:
        return Appearance::color(SystemColor::label, dark);
    case Style::destructive:
        return Appearance::color(SystemColor::red, dark);
    }
    // Reached only with a value outside the enum; it falls back to the secondary colour.
    return Appearance::color(SystemColor::label, dark);
}

QSize HistorySoftButton::sizeHint() const {
    if (!label_)
        return {kHeight, kHeight};
    const qreal title = QFontMetricsF(titleFont()).horizontalAdvance(QStringLiteral(" ") + *label_);
    // The 22 is 11 points of padding on each side: a title 40.3 wide gives 12 + 4 + 40.3 = 56.3,
    // rounded up to 57, so 79 in all.
    return {int(std::ceil(kSymbolSize + kSymbolGap + title)) + 22, kHeight};
}

void HistorySoftButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    // hovered_ keeps following the pointer while the button is disabled; only the highlight is
    // held back, so it shows at once when the button is enabled under the pointer.
    const bool hovered = hovered_ && isEnabled();
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QColor label = Appearance::color(SystemColor::label, dark);
    QColor background;
    // Primary is tinted at rest too, while destructive rests on the same neutral background as
    // secondary and takes its red only on hover.
    switch (style_) {
    case Style::primary:
        background = Appearance::withAlpha(tint(dark), hovered ? (dark ? 0.30 : 0.20) : (dark ? 0.20 : 0.12));
        break;
    case Style::secondary:
        background = Appearance::withAlpha(label, hovered ? (dark ? 0.14 : 0.09) : (dark ? 0.08 : 0.05));
        break;
    case Style::destructive:
        background = hovered ? Appearance::withAlpha(tint(dark), dark ? 0.22 : 0.12)
                             : Appearance::withAlpha(label, dark ? 0.08 : 0.05);
        break;
    }
    // A press strengthens whatever background was chosen above, so 0.05 becomes 0.08 and 0.20
    // becomes 0.32. The cap keeps the alpha within its range of 0 to 1.
    if (isDown())
        background = Appearance::withAlpha(background, std::min(1.0, background.alphaF() * 1.6));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(shape, background);
    if (hasFocus()) {
        painter.setPen(QPen(Appearance::withAlpha(Appearance::color(SystemColor::controlAccent, dark), 0.6), 2));
        painter.drawPath(shape);
    }

    const QColor symbolTint = tint(dark);
    const QString title = label_ ? QStringLiteral(" ") + *label_ : QString();
    const QFont font = titleFont();
    const qreal titleWidth = label_ ? QFontMetricsF(font).horizontalAdvance(title) : 0;
    const qreal contentWidth = kSymbolSize + (label_ ? kSymbolGap + titleWidth : 0);
    // Symbol and title are centred as one block: in a button 79 wide with 56.3 of content, the
    // symbol starts at 11.35.
    qreal x = (width() - contentWidth) / 2;
    const QImage image = IconSet::image(symbol_, kSymbolSize, symbolTint, SymbolWeight::medium, devicePixelRatioF());
    painter.drawImage(QRectF(x, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize), image);
    if (!label_)
        return;
    x += kSymbolSize + kSymbolGap;
    painter.setFont(font);
    // Only the destructive style colours its title; a primary button has an orange symbol beside a
    // title in the label colour.
    painter.setPen(style_ == Style::destructive ? symbolTint : label);
    // The extra point leaves room for rounding, so that the last letter is not cut.
    painter.drawText(QRectF(x, 0, std::ceil(titleWidth) + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}

void HistorySoftButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void HistorySoftButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void HistorySoftButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // A repaint is enough for both changes, since paintEvent() looks up the colours and the
    // opacity afresh each time.
    if (event->type() == QEvent::EnabledChange || Appearance::isAppearanceChange(event))
        update();
}
