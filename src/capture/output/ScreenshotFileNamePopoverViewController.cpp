/*
 * Builds a form for prefix, date preset and custom pattern whose edits go directly into
 * ScreenshotFileNamePreferences. A user edit is stored first, then the preview is recomputed from
 * the store, then onChanged runs. Filling the form from the store takes a separate path,
 * reloadValues, which writes nothing back and does not notify.
 */
#include "capture/output/ScreenshotFileNamePopoverViewController.h"

#include "capture/output/ScreenshotFileNamePreferences.h"
#include "platform/Appearance.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace SFN = ScreenshotFileNamePreferences;

ScreenshotFileNamePopoverViewController::ScreenshotFileNamePopoverViewController(QWidget* parent)
    : QWidget(parent), prefix_(new QLineEdit(this)), preset_(new QComboBox(this)), pattern_(new QLineEdit(this)),
      preview_(new QLabel(this)) {
    setFixedWidth(440);
    prefix_->setFont(Appearance::systemFont(13));
    prefix_->setPlaceholderText(QStringLiteral("Glintframe"));
    pattern_->setFont(Appearance::systemFont(13));
    pattern_->setPlaceholderText(QString::fromLatin1(SFN::defaultCustomPattern));
    preview_->setTextFormat(Qt::PlainText);
    preview_->setFont(Appearance::monospacedSystemFont(12));
    preview_->setWordWrap(true);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette pal = preview_->palette();
    pal.setColor(QPalette::WindowText, Appearance::color(SystemColor::secondaryLabel, this));
    preview_->setPalette(pal);

    // Each item carries the preset's raw value as its data, so the other methods identify a preset
    // by that and not by its position or title.
    for (const auto preset : ScreenshotDateFormatPresets::allCases())
        preset_->addItem(ScreenshotDateFormatPresets::title(preset), ScreenshotDateFormatPresets::rawValue(preset));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    stack->addWidget(makeRow(QStringLiteral("Prefix"), prefix_, false));
    stack->addWidget(makeRow(QStringLiteral("Date format"), preset_, false));
    // Kept in a member because the row is shown only while the custom preset is selected.
    patternRow_ = makeRow(QStringLiteral("Pattern"), pattern_, false);
    stack->addWidget(patternRow_);
    stack->addWidget(makeRow(QStringLiteral("Preview"), preview_, true));

    // textEdited and activated fire for user input only, not for setText or setCurrentIndex. With
    // textChanged or currentIndexChanged instead, reloadValues would store the values it has just
    // read and call onChanged.
    connect(prefix_, &QLineEdit::textEdited, this, [this] { textChanged(prefix_); });
    connect(pattern_, &QLineEdit::textEdited, this, [this] { textChanged(pattern_); });
    connect(preset_, &QComboBox::activated, this, [this] { presetChanged(); });
    reloadValues();
}

QWidget* ScreenshotFileNamePopoverViewController::makeRow(const QString& title, QWidget* control,
                                                          bool expandsVertically) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, expandsVertically ? 4 : 0, 0, expandsVertically ? 4 : 0);
    layout->setSpacing(12);
    auto* label = new QLabel(title, row);
    label->setFont(Appearance::systemFont(12.5, QFont::Medium));
    label->setFixedWidth(80);
    label->setAlignment(Qt::AlignRight | (expandsVertically ? Qt::AlignTop : Qt::AlignVCenter));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Appearance::color(SystemColor::secondaryLabel, this));
    label->setPalette(pal);
    layout->addWidget(label, 0, expandsVertically ? Qt::AlignTop : Qt::AlignVCenter);
    // Adding the control to this layout makes it a child of the row, so hiding the row hides label
    // and control together. The stretch of 1 gives the control the width left by the 80 pixel
    // label.
    layout->addWidget(control, 1);
    // The preview wraps and may need several lines, so its row has only a minimum height; the
    // others stay at 28 pixels.
    if (expandsVertically)
        row->setMinimumHeight(28);
    else
        row->setFixedHeight(28);
    return row;
}

void ScreenshotFileNamePopoverViewController::reloadValues() {
    prefix_->setText(SFN::prefix());
    pattern_->setText(SFN::customPattern());
    const auto preset = SFN::preset();
    preset_->setCurrentIndex(preset_->findData(ScreenshotDateFormatPresets::rawValue(preset)));
    patternRow_->setVisible(preset == ScreenshotDateFormatPreset::custom);
    refreshPreview();
}

void ScreenshotFileNamePopoverViewController::refreshPreview() {
    // From the stored values, so it shows exactly what the next saved file is called.
    preview_->setText(SFN::fileName(Clock::shared().now(), QStringLiteral("png")));
}

void ScreenshotFileNamePopoverViewController::presetChanged() {
    const auto preset = ScreenshotDateFormatPresets::fromRawValue(preset_->currentData().toString());
    // With no current item the data is an empty string, which matches no preset, and the stored
    // choice stays as it was.
    if (!preset)
        return;
    // Must come before refreshPreview, which reads the preset back from the store.
    SFN::setPreset(*preset);
    patternRow_->setVisible(*preset == ScreenshotDateFormatPreset::custom);
    refreshPreview();
    if (onChanged)
        onChanged();
}

void ScreenshotFileNamePopoverViewController::textChanged(QLineEdit* field) {
    if (field == prefix_)
        SFN::setPrefix(field->text());
    else if (field == pattern_)
        SFN::setCustomPattern(field->text());
    else
        return;
    // The field itself is not reloaded, so typing is not disturbed. An emptied pattern field stays
    // empty and shows its placeholder, while the preview already uses the default pattern.
    refreshPreview();
    if (onChanged)
        onChanged();
}

ScreenshotFileNamePopoverViewController*
ScreenshotFileNamePopoverViewController::showBelow(QWidget* anchor, std::function<void()> onChanged) {
    // A transient popup until the shared popover window is available: it closes on a click outside.
    auto* form = new ScreenshotFileNamePopoverViewController(anchor ? anchor->window() : nullptr);
    // The popup flag makes the form a top-level window although it has a parent, so it is placed
    // in global coordinates.
    form->setWindowFlags(Qt::Popup);
    // The form deletes itself when it closes; the returned pointer must not be used after that.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->onChanged = std::move(onChanged);
    // The size has to be settled before the form's width is used for centring.
    form->adjustSize();
    if (anchor) {
        // Centres the form under the anchor with a gap of 4 pixels. For an anchor 100 wide and the
        // form's 440, the left edge lands at 50 - 220, which is 170 pixels left of the anchor's
        // own edge.
        const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + 4));
        form->move(below.x() - form->width() / 2, below.y());
    }
    form->show();
    return form;
}
