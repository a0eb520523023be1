/*
 * Builds and runs the export panel, where a format list and four compression buttons edit one
 * options value. A pick by the user goes through chooseFormat or chooseCompression, which work out
 * a value that fits the format, hand it to setOptions to refresh the widgets, and then report it
 * through onChange. setOptions itself does not call onChange, so an owner can push a value in
 * without getting it echoed back. The file size is not worked out here: it arrives as ready text
 * through setResultFileSize.
 */
#include "editor/ScreenshotEditorOutputOptionsView.h"

#include "platform/Appearance.h"
#include "ui/SystemLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

struct CompressionRow {
    ScreenshotCompression level;
    const char* title;
    const char* subtitle;
};

// The rows set the order of the buttons from left to right. The percentages are fixed captions,
// not savings measured on the current picture.
constexpr CompressionRow kCompressionRows[] = {
    {ScreenshotCompression::none, "None", "0%"},
    {ScreenshotCompression::light, "Light", "~25%"},
    {ScreenshotCompression::medium, "Medium", "~50%"},
    {ScreenshotCompression::high, "High", "~70%"},
};

// Plain text format keeps Qt from reading a string that looks like markup as rich text. The colour
// is looked up for the parent and written into the palette as a fixed value.
QLabel* makeLabel(const QString& text, qreal size, QFont::Weight weight, SystemColor color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Appearance::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Appearance::color(color, parent));
    label->setPalette(palette);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The identifier becomes the object name, and the panel reads it back from there on a click to
// learn which level was chosen. Renaming the object would therefore break the choice.
ScreenshotEditorOptionButton::ScreenshotEditorOptionButton(const QString& title, const QString& subtitle,
                                                           const QString& identifier, QWidget* parent)
    : QAbstractButton(parent), subtitle_(subtitle) {
    setText(title);
    setObjectName(identifier);
    setAccessibleName(title + QStringLiteral(", ") + subtitle + QStringLiteral(" smaller"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(42);
}

// paintEvent reads hovered_, so each change of it needs an update() to show.
void ScreenshotEditorOptionButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ScreenshotEditorOptionButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ScreenshotEditorOptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Appearance::color(SystemColor::controlAccent, this);
    const QColor label = Appearance::color(SystemColor::label, this);
    QColor fill;
    // The first match wins: disabled beats pressed, and pressed beats chosen. Hover only
    // strengthens the last two cases, so a chosen button has the accent at 0.11, at 0.16 under the
    // pointer and at 0.2 while held down.
    if (!isEnabled())
        fill = Appearance::withAlpha(label, 0.025);
    else if (isDown())
        fill = isChosen ? Appearance::withAlpha(accent, 0.2) : Appearance::withAlpha(label, 0.1);
    else if (isChosen)
        fill = Appearance::withAlpha(accent, hovered_ ? 0.16 : 0.11);
    else
        fill = Appearance::withAlpha(label, hovered_ ? 0.075 : 0.035);
    const QColor border = isChosen ? Appearance::withAlpha(accent, 0.42)
                                   : Appearance::withAlpha(Appearance::color(SystemColor::separator, this), 0.52);
    QPainterPath path;
    // Half a pixel inward puts the middle of the 1 wide pen on pixel centres, so the border stays
    // sharp and is not clipped at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
    const QColor disabled = Appearance::color(SystemColor::tertiaryLabel, this);
    const QColor titleColor = !isEnabled() ? disabled : isChosen ? accent : label;
    const QColor subtitleColor = !isEnabled() ? disabled
                                 : isChosen   ? Appearance::withAlpha(accent, 0.78)
                                              : Appearance::color(SystemColor::secondaryLabel, this);
    // The two boxes meet around the middle, with the title at the bottom of its box and the
    // subtitle at the top of its own, so the lines stay together at any height. At height 42 the
    // title box ends at 23 and the subtitle box runs from 22 to 39.
    const QRectF top(0, 0, width(), height() / 2.0 + 2);
    const QRectF bottom(0, height() / 2.0 + 1, width(), height() / 2.0 - 4);
    painter.setFont(Appearance::systemFont(11, QFont::DemiBold));
    painter.setPen(titleColor);
    painter.drawText(top, Qt::AlignHCenter | Qt::AlignBottom, text());
    painter.setFont(Appearance::monospacedSystemFont(10, QFont::Medium));
    painter.setPen(subtitleColor);
    painter.drawText(bottom, Qt::AlignHCenter | Qt::AlignTop, subtitle_);
}

ScreenshotEditorOutputOptionsView::ScreenshotEditorOutputOptionsView(QWidget* parent) : QWidget(parent) {
    resize(304, 224);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 15, 16, 14);
    stack->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Export"), 13, QFont::DemiBold, SystemColor::label, this));
    header->addStretch(1);
    fileSizeLabel_ = makeLabel(QStringLiteral("—"), 12, QFont::DemiBold, SystemColor::controlAccent, this);
    // Replaces the proportional font that makeLabel has set. Equal digit widths, with the minimum
    // width below, keep the number steady as it changes.
    fileSizeLabel_->setFont(Appearance::monospacedSystemFont(12, QFont::DemiBold));
    fileSizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fileSizeLabel_->setMinimumWidth(82);
    fileSizeLabel_->setAccessibleName(QStringLiteral("Result file size"));
    header->addWidget(fileSizeLabel_);
    stack->addLayout(header);
    stack->addSpacing(8);

    stack->addWidget(makeLabel(QStringLiteral("Format"), 11, QFont::Medium, SystemColor::secondaryLabel, this));
    formatPopup_ = new QComboBox(this);
    formatPopup_->setAccessibleName(QStringLiteral("Export format"));
    // Each item carries the format's raw value as its data, so the handler and setOptions find a
    // format by value and the order of the list can change freely.
    for (ScreenshotOutputFormat format :
         {ScreenshotOutputFormat::png, ScreenshotOutputFormat::jpeg, ScreenshotOutputFormat::webp,
          ScreenshotOutputFormat::heic, ScreenshotOutputFormat::tiff})
        formatPopup_->addItem(formatTitle(format), rawValue(format));
    formatPopup_->setFixedHeight(28);
    // activated fires for a choice by the user, not for setCurrentIndex, so the call in setOptions
    // does not come back here as a new choice.
    connect(formatPopup_, &QComboBox::activated, this, [this](int index) {
        if (const auto format = fromRawValue<ScreenshotOutputFormat>(formatPopup_->itemData(index).toString()))
            chooseFormat(*format);
    });
    stack->addWidget(formatPopup_);
    stack->addSpacing(6);

    compressionLabel_ = makeLabel(QStringLiteral("Compression"), 11, QFont::Medium, SystemColor::secondaryLabel, this);
    stack->addWidget(compressionLabel_);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (const CompressionRow& c : kCompressionRows) {
        auto* button = new ScreenshotEditorOptionButton(QString::fromLatin1(c.title), QString::fromLatin1(c.subtitle),
                                                        rawValue(c.level), this);
        connect(button, &QAbstractButton::clicked, this, [this, button] { chooseCompression(button->objectName()); });
        compressionButtons_.insert(c.level, button);
        // Equal stretch shares the row's width evenly among the buttons.
        row->addWidget(button, 1);
    }
    stack->addLayout(row);
    stack->addSpacing(2);
    // One line: a text longer than the panel ends in an ellipsis instead of being cut off.
    auto* detail = new SystemLabel(QString(), 10.5, QFont::Normal, SystemColor::tertiaryLabel, this);
    detail->setTailTruncation(true);
    detailLabel_ = detail;
    stack->addWidget(detailLabel_);
    // Must come last: setOptions touches the popup, the compression buttons and the detail label,
    // which all have to exist by then.
    setOptions(options_);
}

// The leading :: picks the free function. Without it the name would find this member again and
// recurse without end.
bool ScreenshotEditorOutputOptionsView::isLossy(ScreenshotOutputFormat format) {
    return ::isLossy(format);
}

QString ScreenshotEditorOutputOptionsView::formatTitle(ScreenshotOutputFormat format) {
    return ::formatTitle(format);
}

void ScreenshotEditorOutputOptionsView::setOptions(const ScreenshotOutputOptions& options) {
    options_ = options;
    // A value without compression, or one for a lossless format, leaves the remembered level
    // alone, so showing such options does not wipe the user's last lossy choice.
    if (options.compression != ScreenshotCompression::none && isLossy(options.format))
        lastLossyCompression_ = options.compression;
    // findData gives -1 for a format that is not in the list, which leaves the popup without a
    // selection.
    formatPopup_->setCurrentIndex(formatPopup_->findData(rawValue(options.format)));
    updateCompressionControls();
    if (isLossy(options.format))
        detailLabel_->setText(QStringLiteral("More compression means a smaller file and less detail."));
    else if (options.format == ScreenshotOutputFormat::png)
        detailLabel_->setText(QStringLiteral("Lossless with transparency."));
    else
        detailLabel_->setText(QStringLiteral("Lossless for editing and archiving."));
}

void ScreenshotEditorOutputOptionsView::updateCompressionControls() {
    const bool lossy = isLossy(options_.format);
    setLabelColor(compressionLabel_,
                  Appearance::color(lossy ? SystemColor::secondaryLabel : SystemColor::tertiaryLabel, this));
    for (auto it = compressionButtons_.begin(); it != compressionButtons_.end(); ++it) {
        it.value()->setEnabled(lossy);
        // A lossless format shows no button as chosen, not even None, although its stored level is
        // none.
        it.value()->isChosen = lossy && it.key() == options_.compression;
        it.value()->update();
    }
}

// Unavailable only changes the colour; the caller still supplies the text to show. The description
// repeats it for screen readers.
void ScreenshotEditorOutputOptionsView::setResultFileSize(const QString& text, bool isUnavailable) {
    fileSizeLabel_->setText(text);
    setLabelColor(fileSizeLabel_,
                  Appearance::color(isUnavailable ? SystemColor::secondaryLabel : SystemColor::controlAccent, this));
    fileSizeLabel_->setAccessibleDescription(QStringLiteral("Result file size ") + text);
}

QString ScreenshotEditorOutputOptionsView::resultFileSizeText() const {
    return fileSizeLabel_->text();
}

// A lossless format stores none and a lossy one gets the remembered level back: from JPEG with
// high, PNG gives none and a return to JPEG gives high again. None itself is not remembered, so
// JPEG with none, then PNG, then JPEG ends at the last real level, which is medium at the start.
void ScreenshotEditorOutputOptionsView::chooseFormat(ScreenshotOutputFormat format) {
    ScreenshotOutputOptions next{format, ScreenshotCompression::none};
    if (isLossy(format)) {
        next.compression = lastLossyCompression_;
    } else if (options_.compression != ScreenshotCompression::none) {
        lastLossyCompression_ = options_.compression;
    }
    // Runs before onChange, so a listener that asks for options() already sees the new value.
    setOptions(next);
    if (onChange)
        onChange(options_);
}

// An identifier that matches no level is ignored, without a callback.
void ScreenshotEditorOutputOptionsView::chooseCompression(const QString& identifier) {
    const std::optional<ScreenshotCompression> level = fromRawValue<ScreenshotCompression>(identifier);
    if (!level)
        return;
    if (*level != ScreenshotCompression::none)
        lastLossyCompression_ = *level;
    // With a lossless format the stored level stays none; the level asked for is only remembered
    // and takes effect at the next lossy format.
    setOptions({options_.format, isLossy(options_.format) ? *level : ScreenshotCompression::none});
    if (onChange)
        onChange(options_);
}
