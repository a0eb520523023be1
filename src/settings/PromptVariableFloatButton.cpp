/*
 * Draws a pill-shaped button by hand and reports a click, by mouse or key, through the onClick
 * callback with its token. Three flags (present, hovered, key pressed) and the enabled state
 * decide its look; whatever changes one of them also asks for a repaint. The owner sets presence
 * and the enabled state separately, and each change refreshes the tool tip, so their order does
 * not matter.
 */
#include "settings/PromptVariableFloatButton.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

PromptVariableFloatButton::PromptVariableFloatButton(const QString& token, const QString& title,
                                                     const QString& defaultTooltip, QWidget* parent)
    : QAbstractButton(parent), token_(token), title_(title), defaultTooltip_(defaultTooltip) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title_);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick)
            onClick(token_);
    });
    refreshAppearance();
}

void PromptVariableFloatButton::setPresentInPrompt(bool present) {
    if (present == isPresentInPrompt_)
        return;
    isPresentInPrompt_ = present;
    refreshAppearance();
}

QString PromptVariableFloatButton::symbolName() const {
    return isPresentInPrompt_ ? QStringLiteral("checkmark") : QStringLiteral("plus");
}

// The “already added” tip needs both conditions: a button that is disabled for another reason, or
// present but still enabled, keeps the default tip. The symbol depends on presence alone.
void PromptVariableFloatButton::refreshAppearance() {
    const bool present = !isEnabled() && isPresentInPrompt_;
    setToolTip(present ? QStringLiteral("Screenshot context already added to prompt") : defaultTooltip_);
    setAccessibleDescription(toolTip());
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Mirrors the positions in paintEvent, so change both together. A title 100 wide gives 9 + 10 + 4
// + 100 + 10 + 1 = 134; painting starts the text at 23.5 and leaves it 134 - 33.5 = 100.5.
QSize PromptVariableFloatButton::sizeHint() const {
    const int text = QFontMetrics(Appearance::systemFont(11, QFont::Medium)).horizontalAdvance(title_);
    return {9 + 10 + int(4.5) + text + 10 + 1, 24};
}

void PromptVariableFloatButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::isDark(this);
    const QColor accent = Appearance::color(SystemColor::controlAccent, dark);
    // Disabling during the key delay leaves keyPressed_ set, so the enabled test keeps the pressed
    // look off. The branches below rank pressed over hovered over plain.
    const bool pressed = isEnabled() && (isDown() || keyPressed_);
    QColor background, border, content = accent;
    if (pressed) {
        background = Appearance::withAlpha(accent, 0.22), border = Appearance::withAlpha(accent, 0.48);
    } else if (isEnabled() && isHovered_) {
        background = Appearance::withAlpha(accent, 0.12), border = Appearance::withAlpha(accent, 0.35);
    } else if (isEnabled()) {
        background = dark ? QColor::fromRgbF(0.18f, 0.18f, 0.18f, 0.94f)
                          : Appearance::withAlpha(Appearance::color(SystemColor::controlBackground, dark), 0.94);
        border = dark ? QColor::fromRgbF(1, 1, 1, 0.14f)
                      : Appearance::withAlpha(Appearance::color(SystemColor::separator, dark), 0.4);
    } else {
        background = dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f, 0.7f)
                          : Appearance::withAlpha(Appearance::color(SystemColor::controlBackground, dark), 0.7);
        border = dark ? QColor::fromRgbF(1, 1, 1, 0.08f)
                      : Appearance::withAlpha(Appearance::color(SystemColor::separator, dark), 0.25);
        content = Appearance::color(SystemColor::secondaryLabel, dark);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the alpha of the colours: the dark disabled fill of 0.7 ends up at about
    // 0.39.
    p.setOpacity(isEnabled() ? 1.0 : 0.55);
    // The press shrinks the button to 96 %.
    if (pressed) {
        // Moving the origin to the centre and back makes the button shrink around its middle
        // instead of towards the top left corner.
        p.translate(rect().center());
        p.scale(0.96, 0.96);
        p.translate(-rect().center());
    }
    // The half-pixel inset keeps the 1 wide border, which is centred on its path, inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(background);
    p.drawRoundedRect(r, 12, 12);
    const QImage icon = IconSet::image(symbolName(), 10, content, SymbolWeight::bold, devicePixelRatioF());
    p.drawImage(QRectF(9, (height() - 10) / 2.0, 10, 10), icon);
    p.setFont(Appearance::systemFont(11, QFont::Medium));
    p.setPen(content);
    p.drawText(QRectF(9 + 10 + 4.5, 0, width() - 23.5 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
}

void PromptVariableFloatButton::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled() ||
        (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter && event->key() != Qt::Key_Space)) {
        // Goes to QWidget, passing over QAbstractButton, whose own Space handling would set the
        // button down and click on release.
        QWidget::keyPressEvent(event);
        return;
    }
    // A held key fires once; its repeats are swallowed here.
    if (event->isAutoRepeat())
        return;
    keyPressed_ = true;
    update();
    QTimer::singleShot(keyFireDelayMs, this, [self = QPointer(this)] {
        if (!self)
            return;
        self->keyPressed_ = false;
        self->update();
        // The button may have been disabled during the delay, and emitting clicked directly does
        // not check for that.
        if (self->isEnabled())
            Q_EMIT self->clicked();
    });
}

void PromptVariableFloatButton::keyReleaseEvent(QKeyEvent* event) {
    // Keys fire on the press (after the delay); the release of Space must not click again.
    QWidget::keyReleaseEvent(event);
}

void PromptVariableFloatButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // No hover may survive disabling, or the button would come back highlighted with the
        // pointer long gone.
        if (!isEnabled())
            isHovered_ = false;
        refreshAppearance();
    } else if (Appearance::isAppearanceChange(event)) {
        update();
    }
}

void PromptVariableFloatButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    isHovered_ = isEnabled();
    update();
}

void PromptVariableFloatButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    isHovered_ = false;
    update();
}
