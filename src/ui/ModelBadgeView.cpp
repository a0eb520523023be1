/*
 * Shows a model name in a small painted badge around a label. Calling configure stores the trimmed
 * name, fits it to the label and then decides whether the badge is visible. The full name stays in
 * model_, while the label holds the possibly shortened text.
 */
#include "ui/ModelBadgeView.h"

#include "platform/Appearance.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
// With the side margins of 5 the badge is at most 150 wide.
constexpr int maxLabelWidth = 140;
}

ModelBadgeView::ModelBadgeView(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(Appearance::monospacedSystemFont(10, QFont::Medium));
    label_->setMaximumWidth(maxLabelWidth);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 2, 5, 2);
    layout->addWidget(label_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Stays hidden until configure gets a name that is not blank.
    hide();
}

void ModelBadgeView::configure(const QString& model) {
    model_ = model.trimmed();
    updateElided();
    setVisible(!model_.isEmpty());
}

QString ModelBadgeView::displayedText() const {
    return label_->text();
}

void ModelBadgeView::updateElided() {
    const QFontMetrics fm(label_->font());
    const QString elided = fm.elidedText(model_, Qt::ElideMiddle, maxLabelWidth);
    label_->setText(elided);
    // One spare pixel beside the measured text, within the limit: 60 gives 61, and 140 stays 140.
    label_->setFixedWidth(std::min(fm.horizontalAdvance(elided) + 1, maxLabelWidth));
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, Appearance::color(SystemColor::secondaryLabel, this));
    label_->setPalette(pal);
}

void ModelBadgeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    // Inset by half the 0.5 pen width, so the outline is not clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    p.fillPath(path, Appearance::withAlpha(Appearance::color(SystemColor::text, dark), 0.08));
    p.setPen(QPen(Appearance::withAlpha(Appearance::color(SystemColor::separator, dark), 0.25), 0.5));
    p.drawPath(path);
}

void ModelBadgeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}
