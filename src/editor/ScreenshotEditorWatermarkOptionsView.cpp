/*
 * Builds the watermark settings panel and turns each user action into a complete watermark value.
 * A handler copies watermark_, changes its part and passes the copy to report(), which refreshes
 * the controls through update() and then calls onChange. The owner can call update() directly to
 * show a value without that onChange call. Choosing a position, style or size also switches the
 * watermark on, while the switch changes nothing but the enabled flag.
 */
#include "editor/ScreenshotEditorWatermarkOptionsView.h"

#include "editor/ScreenshotAlignmentGridControl.h"
#include "editor/ScreenshotEditorLiveSlider.h"
#include "platform/Appearance.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Appearance::systemFont(11, QFont::Medium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Appearance::color(SystemColor::secondaryLabel, parent));
    label->setPalette(palette);
    return label;
}

// Reuses the widget's opacity effect when it has one, so repeated updates only change a number.
// The widget takes ownership of a newly installed effect, which replaces and deletes an effect of
// another kind.
void setAlpha(QWidget* widget, double alpha) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

ScreenshotEditorWatermarkOptionsView::ScreenshotEditorWatermarkOptionsView(QWidget* parent) : QWidget(parent) {
    resize(248, 250);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 15, 16, 16);
    stack->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Watermark"), this);
    heading->setFont(Appearance::systemFont(13, QFont::DemiBold));
    header->addWidget(heading);
    header->addStretch(1);
    enabledSwitch_ = new QCheckBox(this);
    enabledSwitch_->setAccessibleName(QStringLiteral("Show Glintframe watermark"));
    // Listens to clicked rather than toggled, because setChecked() in update() emits toggled on a
    // change and would report a value that the user did not pick.
    connect(enabledSwitch_, &QCheckBox::clicked, this, [this](bool on) { setEnabledByUser(on); });
    header->addWidget(enabledSwitch_);
    stack->addLayout(header);

    optionsStack_ = new QWidget(this);
    auto* options = new QHBoxLayout(optionsStack_);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(22);
    auto* positionColumn = new QVBoxLayout;
    positionColumn->setSpacing(6);
    // The caption starts as a child of this view, but adding its column to the options layout
    // reparents it to optionsStack_, so it fades together with the controls.
    positionColumn->addWidget(caption(QStringLiteral("Position"), this));
    positionControl_ = new ScreenshotAlignmentGridControl(optionsStack_);
    positionControl_->onAlignmentChanged = [this](ScreenshotEditorAlignment a) { choosePosition(a); };
    positionColumn->addWidget(positionControl_);
    positionColumn->addStretch(1);
    options->addLayout(positionColumn);
    auto* styleColumn = new QVBoxLayout;
    styleColumn->setSpacing(6);
    styleColumn->addWidget(caption(QStringLiteral("Style"), this));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    styleControl_ = new QButtonGroup(this);
    styleControl_->setExclusive(true);
    int index = 0;
    // The order sets the button ids, dark 0 and light 1. The idClicked handler and update() rely
    // on the same numbers, so all three must change together.
    for (ScreenshotEditorWatermarkStyle s :
         {ScreenshotEditorWatermarkStyle::dark, ScreenshotEditorWatermarkStyle::light}) {
        auto* segment = new QPushButton(title(s), optionsStack_);
        segment->setCheckable(true);
        segment->setAccessibleName(QStringLiteral("Watermark style"));
        styleControl_->addButton(segment, index++);
        segments->addWidget(segment);
    }
    connect(styleControl_, &QButtonGroup::idClicked, this, [this](int id) {
        chooseStyle(id == 0 ? ScreenshotEditorWatermarkStyle::dark : ScreenshotEditorWatermarkStyle::light);
    });
    styleColumn->addLayout(segments);
    styleColumn->addStretch(1);
    options->addLayout(styleColumn);
    options->addStretch(1);
    stack->addWidget(optionsStack_);

    sizeStack_ = new QWidget(this);
    auto* sizeColumn = new QVBoxLayout(sizeStack_);
    sizeColumn->setContentsMargins(0, 0, 0, 0);
    sizeColumn->setSpacing(6);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(caption(QStringLiteral("Size"), this));
    sizeRow->addStretch(1);
    sizeValueLabel_ = new QLabel(QStringLiteral("100%"), sizeStack_);
    sizeValueLabel_->setFont(Appearance::monospacedSystemFont(10.5, QFont::Medium));
    sizeRow->addWidget(sizeValueLabel_);
    sizeColumn->addLayout(sizeRow);
    sizeSlider_ = new ScreenshotEditorLiveSlider(0.5, 2.5, 0.05, sizeStack_);
    sizeSlider_->setAccessibleName(QStringLiteral("Watermark size"));
    // Set before onValueChanged is assigned, so this first value has no handler to call.
    sizeSlider_->setDoubleValue(1.0);
    sizeSlider_->onValueChanged = [this](double v) { slideSize(v); };
    // The lambda looks at the callback when a drag starts, not now, so the owner may assign it
    // after construction. These two notifications let the owner treat the many changes of one drag
    // as a single interaction.
    sizeSlider_->onTrackingBegan = [this] {
        if (onContinuousChangeBegan)
            onContinuousChangeBegan();
    };
    sizeSlider_->onTrackingEnded = [this] {
        if (onContinuousChangeEnded)
            onContinuousChangeEnded();
    };
    sizeColumn->addWidget(sizeSlider_);
    stack->addWidget(sizeStack_);
    stack->addStretch(1);
    // Must come last, as update() dereferences the controls created above. The default value shows
    // the panel switched off, anchored bottom right, dark and at 100%.
    update(ScreenshotEditorWatermark());
}

void ScreenshotEditorWatermarkOptionsView::update(const ScreenshotEditorWatermark& watermark) {
    watermark_ = watermark;
    enabledSwitch_->setChecked(watermark.isEnabled);
    positionControl_->selectedAlignment = watermark.position;
    positionControl_->remark();
    // The group is exclusive, so checking one segment unchecks the other, and setChecked() does
    // not emit idClicked.
    styleControl_->button(watermark.style == ScreenshotEditorWatermarkStyle::dark ? 0 : 1)->setChecked(true);
    sizeSlider_->setDoubleValue(watermark.scale);
    // Rounds because a product can fall just below the whole number: 1.15 * 100 is slightly under
    // 115 in binary floating point, and truncation would show 114%.
    sizeValueLabel_->setText(QString::number(std::lround(watermark.scale * 100)) + QLatin1Char('%'));
    // Off, the controls stay usable but recede; using one switches the watermark on.
    setAlpha(optionsStack_, watermark.isEnabled ? 1 : 0.45);
    setAlpha(sizeStack_, watermark.isEnabled ? 1 : 0.45);
}

// The controls and watermark_ are brought up to date first, so a callback that reads or updates
// this panel finds the new state already in place.
void ScreenshotEditorWatermarkOptionsView::report(const ScreenshotEditorWatermark& watermark) {
    update(watermark);
    if (onChange)
        onChange(watermark_);
}

// Position, style, size and free centre survive switching off, so switching on again brings back
// the same pill.
void ScreenshotEditorWatermarkOptionsView::setEnabledByUser(bool on) {
    ScreenshotEditorWatermark next = watermark_;
    next.isEnabled = on;
    report(next);
}

void ScreenshotEditorWatermarkOptionsView::choosePosition(ScreenshotEditorAlignment position) {
    ScreenshotEditorWatermark next = watermark_;
    next.position = position;
    // A free centre takes precedence over the anchor in frame(), so without this reset the chosen
    // position would have no effect.
    next.center.reset();
    next.isEnabled = true;
    report(next);
}

void ScreenshotEditorWatermarkOptionsView::chooseStyle(ScreenshotEditorWatermarkStyle style) {
    ScreenshotEditorWatermark next = watermark_;
    next.style = style;
    next.isEnabled = true;
    report(next);
}

void ScreenshotEditorWatermarkOptionsView::slideSize(double value) {
    ScreenshotEditorWatermark next = watermark_;
    // Snaps to steps of 0.05, matching the slider: 1.13 * 20 = 22.6 rounds to 23, giving 1.15. A
    // free centre is kept, so the pill grows around it until it meets an edge of the output.
    next.scale = std::round(value * 20) / 20;
    next.isEnabled = true;
    report(next);
}
