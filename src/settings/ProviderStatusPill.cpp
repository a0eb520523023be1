/*
 * Draws a small capsule with a dot and a word for one provider status. setStatus stores the
 * status, takes the word from ProviderSettingsStatuses and shows the pill; clear hides it again.
 * statusColor is the single source of colour: applyColors puts it on the word and the dot, and
 * paintEvent uses it for the background.
 */
#include "settings/ProviderStatusPill.h"

#include "platform/Appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

ProviderStatusPill::ProviderStatusPill(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ProviderStatusPill"));
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dot_ = new QWidget;
    dot_->setFixedSize(6, 6);
    label_ = new QLabel;
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(Appearance::systemFont(11, QFont::Medium));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(5);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    // Empty until its owner knows the provider's state: a status shown before that would be a guess.
    clear();
}

void ProviderStatusPill::setStatus(ProviderSettingsStatus status) {
    status_ = status;
    label_->setText(ProviderSettingsStatuses::title(status));
    setAccessibleName(label_->text());
    show();
    applyColors();
}

// status_ keeps its last value here, so text() is what tells an owner that nothing is shown: it is
// empty after a clear.
void ProviderStatusPill::clear() {
    label_->clear();
    hide();
}

QString ProviderStatusPill::text() const {
    return label_->text();
}

QColor ProviderStatusPill::statusColor() const {
    const bool dark = Appearance::isDark(this);
    switch (status_) {
    case ProviderSettingsStatus::isDefault:
        return Appearance::color(SystemColor::controlAccent, dark);
    case ProviderSettingsStatus::ready:
        return Appearance::color(SystemColor::green, dark);
    case ProviderSettingsStatus::needsSetup:
        return Appearance::color(SystemColor::orange, dark);
    case ProviderSettingsStatus::off:
    case ProviderSettingsStatus::unavailable:
        return Appearance::color(SystemColor::secondaryLabel, dark);
    }
    // Reached only by a value outside the cases above, which gets the same grey as off.
    return Appearance::color(SystemColor::secondaryLabel, dark);
}

void ProviderStatusPill::applyColors() {
    const QColor color = statusColor();
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, color);
    label_->setPalette(palette);
    // HexArgb keeps the colour's alpha in the style sheet. A radius of 3 on the 6 by 6 dot makes
    // it a circle.
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(color.name(QColor::HexArgb)));
    update();
}

void ProviderStatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of 10 is half the fixed height of 20, so the ends are full half circles; change
    // both together.
    capsule.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(capsule, Appearance::withAlpha(statusColor(), 0.12));
}

void ProviderStatusPill::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        applyColors();
}
