/*
 * Draws a small rounded bar with a cancel and an apply button and passes their clicks on through
 * two callbacks. Both buttons paint themselves entirely from a title, a key badge and their hover
 * and pressed state. The badge is only a picture of a key: no shortcut is bound here, so the key
 * handling must match it separately.
 */
#include "editor/ScreenshotEditorCropActionsView.h"

#include "platform/Appearance.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// A crop bar button: its title and a small badge naming its key; the primary one is accent-filled.
class CropActionButton : public QPushButton {
public:
    CropActionButton(const QString& title, const QString& shortcut, bool primary, int width, QWidget* parent)
        : QPushButton(parent), title_(title), shortcut_(shortcut), primary_(primary) {
        setFixedSize(width, 34);
        setCursor(Qt::PointingHandCursor);
        // The title is never set as the button's own text, so assistive tools get it from here.
        setAccessibleName(title);
        setFlat(true);
        // A click leaves the keyboard focus where it was, so keys keep reaching the widget that
        // had it.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        hovered_ = true;
        update();
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovered_ = false;
        update();
        QPushButton::leaveEvent(event);
    }
    // Replaces the stock painting completely; the base class is not called. Icon, title and badge
    // are laid out left to right from x, which moves on after each part.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = Appearance::color(SystemColor::controlAccent, this);
        const QColor label = Appearance::color(SystemColor::label, this);
        QColor fill = Qt::transparent;
        // Pressed is tested before hovered, since a pressed button is normally hovered too. An
        // idle secondary button stays transparent.
        if (primary_)
            fill = isDown() ? accent.darker(119) : hovered_ ? accent.darker(109) : accent;
        else if (isDown() || hovered_)
            fill = Appearance::withAlpha(label, isDown() ? 0.12 : 0.07);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 9, 9);
        p.fillPath(path, fill);
        const QFont titleFont = Appearance::systemFont(12, QFont::DemiBold);
        const QFont badgeFont = Appearance::monospacedSystemFont(9, QFont::Medium);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title_);
        // A one-character badge is as wide as it is high, 17; "Esc" needs 23. Another longer key
        // name would need its own width.
        const int badgeWidth = shortcut_ == QLatin1String("Esc") ? 23 : 17;
        const int iconWidth = primary_ ? 12 + 7 : 0;
        // Centres the whole group. With a title 64 wide on the 136 wide primary button: 19 + 64 +
        // 7 + 17 = 107, so x starts at 14.
        int x = (width() - (iconWidth + titleWidth + 7 + badgeWidth)) / 2;
        const QColor text = primary_ ? QColor(Qt::white) : label;
        if (primary_) {
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const double cy = height() / 2.0;
            p.drawPolyline(QPolygonF({QPointF(x + 1.5, cy), QPointF(x + 4.5, cy + 3), QPointF(x + 10.5, cy - 3.5)}));
            x += iconWidth;
        }
        p.setFont(titleFont);
        p.setPen(text);
        p.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
        x += titleWidth + 7;
        const QRectF badge(x, (height() - 17) / 2.0, badgeWidth, 17);
        QPainterPath badgePath;
        badgePath.addRoundedRect(badge, 4, 4);
        p.fillPath(badgePath, primary_ ? QColor::fromRgbF(1, 1, 1, 0.18f) : Appearance::withAlpha(label, 0.07));
        p.setFont(badgeFont);
        p.setPen(primary_ ? QColor::fromRgbF(1, 1, 1, 0.92f) : Appearance::color(SystemColor::secondaryLabel, this));
        p.drawText(badge, Qt::AlignCenter, shortcut_);
    }

private:
    QString title_;
    QString shortcut_;
    bool primary_;
    bool hovered_ = false;
};

} // namespace

ScreenshotEditorCropActionsView::ScreenshotEditorCropActionsView(QWidget* parent) : QWidget(parent) {
    // The row needs 9 + 98 + 6 + 136 + 9 = 258 across and 9 + 34 + 9 = 52 down; change the bar's
    // size together with these.
    setFixedSize(barWidth, barHeight);
    cancelButton_ = new CropActionButton(QStringLiteral("Cancel"), QStringLiteral("Esc"), false, 98, this);
    applyButton_ = new CropActionButton(QStringLiteral("Apply Crop"), QStringLiteral("↵"), true, 136, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(6);
    row->addWidget(cancelButton_);
    row->addWidget(applyButton_);
    // The callback is read at the click, so it may be set after construction; while unset, the
    // click does nothing.
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    connect(applyButton_, &QPushButton::clicked, this, [this] {
        if (onApply)
            onApply();
    });
}

void ScreenshotEditorCropActionsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1 wide outline, which is centred on the path, inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    p.fillPath(path, Appearance::color(SystemColor::controlBackground, this));
    p.setPen(QPen(Appearance::withAlpha(Appearance::color(SystemColor::separator, this), 0.3), 1));
    p.drawPath(path);
}
