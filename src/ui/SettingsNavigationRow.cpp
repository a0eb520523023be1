/*
 * Builds a clickable row and paints its own hover and press highlight behind the children. Press
 * and release signals, enter and leave events and appearance changes all lead to updateBackground,
 * which stores the colour that paintEvent fills. The click itself is left to QAbstractButton,
 * which is why the icon, the labels and the chevron let mouse events through to the row.
 */
#include "ui/SettingsNavigationRow.h"

#include "platform/Appearance.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

SettingsNavigationRow::SettingsNavigationRow(QWidget* icon, const QString& title, const std::optional<QString>& detail,
                                             const QList<QWidget*>& accessories, const QString& chevronSymbol,
                                             QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setText(title);

    titleLabel_ = new SystemLabel(title, 13);
    titleLabel_->setTailTruncation(true);
    detailLabel_ = new SystemLabel(detail.value_or(QString()), 11, QFont::Normal, SystemColor::secondaryLabel);
    detailLabel_->setTailTruncation(true);
    detailLabel_->setVisible(!detailLabel_->text().isEmpty());
    for (SystemLabel* l : {titleLabel_, detailLabel_}) {
        // With the width ignored, the layout may make the labels narrower than their text; tail
        // truncation then shortens it, so a long title cannot widen the row.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(titleLabel_);
    text->addWidget(detailLabel_);

    chevronView_ = new SymbolView(chevronSymbol, 11, SymbolWeight::semibold, SystemColor::tertiaryLabel);
    chevronView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevronView_->setFixedSize(chevronView_->sizeHint());

    accessoryStack_ = new QHBoxLayout;
    accessoryStack_->setSpacing(8);
    // Unlike the icon and the chevron, accessories keep their mouse events, so a control among
    // them can handle its own clicks.
    for (QWidget* a : accessories)
        accessoryStack_->addWidget(a, 0, Qt::AlignVCenter);
    accessoryStack_->addWidget(chevronView_, 0, Qt::AlignVCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    if (icon) {
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    // The text column has the only stretch and takes the spare width, which pushes the accessories
    // and the chevron to the trailing edge.
    row->addLayout(text, 1);
    row->addLayout(accessoryStack_);

    // The height is chosen once, from the detail given to the constructor; an empty string counts
    // as no detail.
    setFixedHeight(detailLabel_->text().isEmpty() ? 40 : 48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // isDown() already has its new value when these signals arrive. They also fire when the
    // pointer is dragged out of the row and back with the button held, so the highlight follows.
    connect(this, &QAbstractButton::pressed, this, &SettingsNavigationRow::updateBackground);
    connect(this, &QAbstractButton::released, this, &SettingsNavigationRow::updateBackground);
    updateBackground();
}

void SettingsNavigationRow::updateBackground() {
    // Pressed wins over hovered: a press under the pointer gives 0.07, not 0.045. With neither,
    // the alpha of 0 makes paintEvent return early.
    const qreal alpha = isDown() ? 0.07 : hovered_ ? 0.045 : 0.0;
    background_ = DynamicColor(SystemColor::text, alpha).resolve(Appearance::isDark(this));
    update();
}

void SettingsNavigationRow::paintEvent(QPaintEvent*) {
    if (background_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, background_);
}

void SettingsNavigationRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    updateBackground();
}

void SettingsNavigationRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    updateBackground();
}

void SettingsNavigationRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        updateBackground();
}
