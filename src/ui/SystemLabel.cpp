#include "ui/SystemLabel.h"

#include <QEvent>
#include <QPainter>

SystemLabel::SystemLabel(const QString& text, qreal size, QFont::Weight weight, DynamicColor color, QWidget* parent)
    : QLabel(parent), color_(color) {
    setTextFormat(Qt::PlainText);
    setFont(Appearance::systemFont(size, weight));
    setText(text);
    applyColor();
}

void SystemLabel::setColor(const DynamicColor& color) {
    color_ = color;
    applyColor();
}

void SystemLabel::setTailTruncation(bool on) {
    truncate_ = on;
    updateGeometry();
    update();
}

void SystemLabel::setPreferredMaxWidth(int width) {
    preferredMaxWidth_ = width;
    setWordWrap(true);
    setMaximumWidth(width);
    updateGeometry();
}

QSize SystemLabel::minimumSizeHint() const {
    if (truncate_ && !wordWrap()) {
        QSize s = QLabel::minimumSizeHint();
        s.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2);
        return s;
    }
    return QLabel::minimumSizeHint();
}

QSize SystemLabel::sizeHint() const {
    if (preferredMaxWidth_ > 0 && wordWrap()) {
        const QRect r = fontMetrics().boundingRect(QRect(0, 0, preferredMaxWidth_, 100000),
                                                   int(alignment()) | Qt::TextWordWrap, text());
        return {std::min(preferredMaxWidth_, r.width() + 1), r.height()};
    }
    return QLabel::sizeHint();
}

void SystemLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        applyColor();
}

void SystemLabel::paintEvent(QPaintEvent* event) {
    if (!truncate_ || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRect r = contentsRect();
    painter.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

void SystemLabel::applyColor() {
    // Only the text role is set on this label; the window colour the appearance is read from keeps
    // following the parent, so a later palette change still reaches us.
    const QColor c = color_.resolve(Appearance::isDark(this));
    QPalette p = palette();
    if (p.color(QPalette::WindowText) == c)
        return;
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}
