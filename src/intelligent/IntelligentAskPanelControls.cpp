/*
 * Paints the panel's buttons by hand: a plain icon, a round send or stop button, a pill and a chip
 * with wrapping text. Each draws its icon through drawSymbol and asks Appearance for its system
 * colours while painting, so a repaint is enough to pick up new ones. The pill and the chip
 * measure and draw with the same font and the same insets, which must be changed together in
 * sizeHint and paintEvent. The chip's pulse and fade share one opacity effect that owns its
 * animation, so starting either one ends the other.
 */
#include "intelligent/IntelligentAskPanelControls.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <cmath>

namespace {
// Draws a symbol centred in a rectangle, at a point size and tint.
void drawSymbol(QPainter& painter, const QRectF& box, const QString& name, qreal pointSize, const QColor& tint,
                SymbolWeight weight, qreal dpr) {
    const QPixmap symbol = IconSet::pixmap(name, pointSize, tint, weight, dpr);
    // The pixmap's size is in device pixels, while the painter works in logical ones. At a ratio
    // of 2, a 32 pixel symbol is 16 wide and starts 8 left of the centre.
    const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    painter.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), symbol);
}

// Replaces a name the icon set doesn't know, so that a chip still shows an icon.
QString knownSymbolOrSparkles(const QString& name) {
    return IconSet::contains(name) ? name : QStringLiteral("sparkles");
}

QFont pillFont() {
    return Appearance::systemFont(12, QFont::Medium);
}

QFont chipFont() {
    return Appearance::systemFont(13, QFont::Medium);
}
} // namespace

IntelligentIconButton::IntelligentIconButton(const QString& symbolName, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), symbolName_(symbolName) {
    setToolTip(toolTip);
    // The button has no text, so the tooltip also serves as its name for screen readers.
    setAccessibleName(toolTip);
    setFixedSize(28, 28);
    setCursor(Qt::ArrowCursor);
    // Without a focus policy, a click leaves the keyboard focus where it was, for instance in a
    // text field.
    setFocusPolicy(Qt::NoFocus);
}

void IntelligentIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor tint = Appearance::color(SystemColor::secondaryLabel, this);
    drawSymbol(painter, QRectF(rect()), symbolName_, 14, tint, SymbolWeight::medium, devicePixelRatioF());
}

IntelligentSendButton::IntelligentSendButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(30, 30);
    setFocusPolicy(Qt::NoFocus);
    // setStopMode returns early when the mode doesn't change, so the first symbol, name and
    // tooltip have to be set here.
    refreshSymbol();
}

// Changes only how the button looks and is described. It emits the same click signal in both
// modes, so the receiver has to know which one applies.
void IntelligentSendButton::setStopMode(bool stop) {
    if (stop == isStopMode_)
        return;
    isStopMode_ = stop;
    refreshSymbol();
}

void IntelligentSendButton::refreshSymbol() {
    symbolName_ = isStopMode_ ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up");
    symbolPointSize_ = isStopMode_ ? 11 : 13;
    setAccessibleName(isStopMode_ ? QStringLiteral("Stop") : QStringLiteral("Send"));
    setToolTip(isStopMode_ ? QStringLiteral("Stop") : QStringLiteral("Send (Return)"));
    update();
}

// The disabled state wins over a press.
QColor IntelligentSendButton::backgroundColor() const {
    if (!isEnabled())
        return Appearance::withAlpha(Appearance::color(SystemColor::tertiaryLabel, this), 0.25);
    // A press darkens the accent a little, as a pressed button does.
    return isDown() ? accentColor.darker(115) : accentColor;
}

QColor IntelligentSendButton::symbolColor() const {
    return isEnabled() ? QColor(Qt::white) : Appearance::color(SystemColor::tertiaryLabel, this);
}

void IntelligentSendButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawEllipse(QRectF(rect()));
    drawSymbol(painter, QRectF(rect()), symbolName_, symbolPointSize_, symbolColor(), SymbolWeight::bold,
               devicePixelRatioF());
}

IntelligentPillButton::IntelligentPillButton(const QString& title, const QString& symbolName, QWidget* parent)
    : QAbstractButton(parent), symbolName_(symbolName) {
    setText(title);
    setAccessibleName(title);
    setFont(pillFont());
    setFixedHeight(24);
    setFocusPolicy(Qt::NoFocus);
}

// Pressing doubles the opacity of the label colour from 0.07 to 0.14, which works on light and
// dark backgrounds alike.
QColor IntelligentPillButton::backgroundColor() const {
    return Appearance::withAlpha(Appearance::color(SystemColor::label, this), isDown() ? 0.14 : 0.07);
}

// The 18 is the 9 pixel inset on both sides. The gap between symbol and title is a space in front
// of the text, measured here and drawn in paintEvent. A 14 wide symbol and a 60 wide title with
// its space give 92.
QSize IntelligentPillButton::sizeHint() const {
    const int symbol = IconSet::sideForPointSize(11);
    const int title = QFontMetrics(pillFont()).horizontalAdvance(QLatin1Char(' ') + text());
    return {symbol + title + 18, 24};
}

void IntelligentPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A radius of half the fixed height of 24 makes the ends full half circles.
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, backgroundColor());
    const int symbol = IconSet::sideForPointSize(11);
    const QRectF symbolBox(9, 0, symbol, height());
    drawSymbol(painter, symbolBox, symbolName_, 11, Appearance::color(SystemColor::secondaryLabel, this),
               SymbolWeight::medium, devicePixelRatioF());
    painter.setFont(pillFont());
    painter.setPen(Appearance::color(SystemColor::label, this));
    painter.drawText(QRectF(symbolBox.right(), 0, width() - symbolBox.right() - 9, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QLatin1Char(' ') + text());
}

void IntelligentPillButton::changeEvent(QEvent* event) {
    if (Appearance::isAppearanceChange(event))
        update();
    // The base class still needs the event, as it handles other changes such as enabling and
    // disabling.
    QAbstractButton::changeEvent(event);
}

IntelligentChipView::IntelligentChipView(const QString& title, const QString& symbolName, QWidget* parent)
    : QAbstractButton(parent) {
    setFont(chipFont());
    setFocusPolicy(Qt::NoFocus);
    setContent(title, symbolName);
}

// A new title can change the size as well as the picture, so the layout is told to ask for
// sizeHint again besides the repaint.
void IntelligentChipView::setContent(const QString& title, const QString& symbolName) {
    setText(title);
    setAccessibleName(title);
    symbolName_ = knownSymbolOrSparkles(symbolName);
    updateGeometry();
    update();
}

// An empty value returns the chip to the width of its title.
void IntelligentChipView::setFixedChipWidth(std::optional<int> width) {
    fixedWidth_ = width;
    updateGeometry();
}

int IntelligentChipView::labelWidth() const {
    // Rounded up, because a label even a fraction too narrow would wrap its last word.
    const int natural = int(std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(text())));
    return std::min(maximumLabelWidth, natural);
}

QSize IntelligentChipView::sizeHint() const {
    // Icon inset 14, icon 16, gap 8, label, 16 after it: the title plus 54.
    const int labelW = labelWidth();
    // The height of 100000 leaves the wrapped text as many lines as it needs. An empty title has
    // width 0, so at least 1 is used to keep the rectangle valid.
    const QRect label =
        QFontMetrics(chipFont()).boundingRect(QRect(0, 0, std::max(1, labelW), 100000), Qt::TextWordWrap, text());
    const int width = fixedWidth_ ? *fixedWidth_ : std::min(maximumWidth, labelW + 54);
    // The 16 is 8 above and 8 below the text, as in paintEvent. Three lines of 16 give 64, unless
    // minimumHeight is larger.
    const int height = std::max(minimumHeight, (text().isEmpty() ? 0 : label.height()) + 16);
    return {width, height};
}

QColor IntelligentChipView::fillColor() const {
    return Appearance::color(SystemColor::windowBackground, this);
}

QColor IntelligentChipView::borderColor() const {
    return Appearance::withAlpha(Appearance::color(SystemColor::label, this), 0.1);
}

void IntelligentChipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Moved in by half a pixel, so that the 1 pixel border, centred on the path, fills whole
    // pixels and isn't cut off at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
    painter.fillPath(shape, fillColor());
    painter.strokePath(shape, QPen(borderColor(), 1));
    const QColor label = Appearance::color(SystemColor::label, this);
    drawSymbol(painter, QRectF(14, 0, 16, height()), symbolName_, 12, label, SymbolWeight::medium, devicePixelRatioF());
    if (text().isEmpty())
        return;
    painter.setFont(chipFont());
    painter.setPen(label);
    // The text starts at 38, after inset, icon and gap (14 + 16 + 8), and ends 16 before the right
    // edge.
    painter.drawText(QRectF(38, 8, width() - 38 - 16, height() - 16), Qt::TextWordWrap | Qt::AlignVCenter, text());
}

void IntelligentChipView::changeEvent(QEvent* event) {
    if (Appearance::isAppearanceChange(event))
        update();
    QAbstractButton::changeEvent(event);
}

// Replaces any running effect with a new one at the given opacity. The widget owns the effect, so
// the returned pointer is valid only until the next stopEffects.
QGraphicsOpacityEffect* IntelligentChipView::opacityEffect(double start) {
    stopEffects();
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(start);
    setGraphicsEffect(effect);
    return effect;
}

void IntelligentChipView::startPlaceholderPulse() {
    // With reduced motion the placeholder is dimmed steadily instead. No animation exists then, so
    // isPulsing returns false.
    if (Appearance::reduceMotion()) {
        opacityEffect(0.6);
        return;
    }
    QGraphicsOpacityEffect* effect = opacityEffect(0.85);
    // Forth and back is one 1.6 s loop of the 0.8 s swing.
    animation_ = new QPropertyAnimation(effect, "opacity", effect);
    animation_->setDuration(1600);
    // The first and last keys are equal, and match the effect's starting opacity, so neither the
    // start nor a new loop makes the chip jump.
    animation_->setKeyValueAt(0, 0.85);
    animation_->setKeyValueAt(0.5, 0.4);
    animation_->setKeyValueAt(1, 0.85);
    animation_->setEasingCurve(QEasingCurve::InOutSine);
    // Runs until the effect is removed; isPulsing also recognises the pulse by this negative
    // count.
    animation_->setLoopCount(-1);
    animation_->start();
}

void IntelligentChipView::fadeIn(int delayMs, int durationMs) {
    // Opacity 0 from the start keeps the chip invisible during the delay too, while it already
    // takes up its place.
    QGraphicsOpacityEffect* effect = opacityEffect(0);
    animation_ = new QPropertyAnimation(effect, "opacity", effect);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // A finished fade leaves the effect off, so the chip paints as if it never had one.
    connect(animation_, &QPropertyAnimation::finished, effect, [effect] { effect->setEnabled(false); });
    // The timer uses the animation as its context: if another effect replaces this one during the
    // delay, the animation is deleted and the timer never fires. The local pointer ties the
    // callback to this fade, whatever animation_ points to later.
    QPropertyAnimation* animation = animation_;
    QTimer::singleShot(delayMs, animation, [animation] { animation->start(); });
}

// The pointer is cleared first, because removing the effect deletes the animation with it.
void IntelligentChipView::stopEffects() {
    animation_ = nullptr; // owned by the effect, which goes with it
    setGraphicsEffect(nullptr);
}

// A finished fade leaves a disabled effect behind, which counts as fully opaque, as does having no
// effect.
double IntelligentChipView::opacity() const {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
    return effect && effect->isEnabled() ? effect->opacity() : 1.0;
}

// The loop count tells the pulse from a fade, which runs once.
bool IntelligentChipView::isPulsing() const {
    return animation_ && animation_->loopCount() < 0 && animation_->state() == QAbstractAnimation::Running;
}
