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
    // As wide as the text needs up to the preferred maximum; the height then follows the wrapping.
    const int natural = fontMetrics().horizontalAdvance(text()) + 2;
    const int w = std::min(width, natural);
    // Fixed to the wrapped text's size: the page layouts do not pass height-for-width down.
    setFixedSize(w, heightForWidth(w));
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
    if (preferredMaxWidth_ > 0 && wordWrap())
        return {width(), heightForWidth(width())};
    return QLabel::sizeHint();
}

int SystemLabel::heightForWidth(int width) const {
    if (!wordWrap())
        return QLabel::heightForWidth(width);
    // Measured exactly as paintEvent draws it, so the last line is never cut.
    const QMargins m = contentsMargins();
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - m.left() - m.right()), 100000),
                                               Qt::TextWordWrap | int(alignment()), text());
    return r.height() + m.top() + m.bottom() + 1;
}

void SystemLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        applyColor();
}

void SystemLabel::paintEvent(QPaintEvent* event) {
    if (wordWrap()) {
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(contentsRect(), int(alignment()) | Qt::TextWordWrap, text());
        return;
    }
    if (!truncate_) {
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
