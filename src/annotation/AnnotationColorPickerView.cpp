/*
 * Funnels the swatches, the no-colour button and the hexadecimal field into one optional colour,
 * from which refreshSelection() updates the controls. Typing reports live changes, while a swatch,
 * the button or Return reports a final pick. Focus events reach the picker through an event filter
 * and switch the field's editing state, which keeps a refresh from overwriting text that is being
 * typed.
 */
#include "annotation/AnnotationColorPickerView.h"

#include "annotation/AnnotationColorControlColors.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/ColorPreviewView.h"
#include "annotation/HexColorField.h"
#include "annotation/NoneColorButton.h"
#include "ui/ColorSwatchButton.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int kSwatchesPerRow = 6;

} // namespace

AnnotationColorPickerView::AnnotationColorPickerView(const std::optional<QColor>& selectedColor, bool allowsNone,
                                                     QWidget* parent)
    : QWidget(parent), allowsNone_(allowsNone), selectedColor_(selectedColor), preview_(new ColorPreviewView(this)),
      hexField_(new HexColorField(this)), noneButton_(new NoneColorButton(22, this)) {
    setFocusPolicy(Qt::StrongFocus);
    buildSubviews();
}

AnnotationColorPickerView::~AnnotationColorPickerView() = default;

// Built on the first call and shared afterwards. The order here is the order in the grid, filled
// row by row.
const QList<QColor>& AnnotationColorPickerView::swatchColors() {
    static const QList<QColor> colors{
        QColor::fromRgbF(0.95f, 0.23f, 0.19f),
        QColor::fromRgbF(1.f, 0.24f, 0.05f),
        QColor::fromRgbF(1.f, 0.55f, 0.f),
        QColor::fromRgbF(1.f, 0.8f, 0.f),
        QColor::fromRgbF(1.f, 0.94f, 0.f),
        QColor::fromRgbF(0.58f, 0.96f, 0.12f),
        QColor::fromRgbF(0.2f, 0.78f, 0.35f),
        QColor::fromRgbF(0.f, 0.6f, 0.12f),
        QColor::fromRgbF(0.08f, 0.76f, 0.8f),
        QColor::fromRgbF(0.f, 0.48f, 1.f),
        QColor::fromRgbF(0.08f, 0.08f, 0.92f),
        QColor::fromRgbF(0.34f, 0.f, 0.62f),
        QColor::fromRgbF(0.55f, 0.03f, 0.59f),
        QColor::fromRgbF(0.55f, 0.55f, 0.58f),
        QColor(Qt::white),
        QColor::fromRgbF(0.12f, 0.12f, 0.14f),
    };
    return colors;
}

void AnnotationColorPickerView::buildSubviews() {
    QLineEdit* text = hexField_->textField();
    text->setFont(AnnotationColorControlColors::controlFont(this, 11.5, QFont::Medium, true));
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setPlaceholderText(allowsNone_ ? tr("None / Hex") : QStringLiteral("#000000"));
    text->setAccessibleName(tr("Hex color"));
    // Focus changes of the line edit arrive only through this filter; without it the editing state
    // would not follow the focus.
    text->installEventFilter(this);
    // textEdited fires for user input but not for setText(), so the text written by
    // showSelectedColorText() does not come back here as a new pick.
    connect(text, &QLineEdit::textEdited, this, [this] { hexTextChanged(); });
    connect(text, &QLineEdit::returnPressed, this, [this] { hexCommitted(); });

    connect(noneButton_, &QAbstractButton::clicked, this, [this] { noneClicked(); });
    // The button exists even when no colour is not allowed, hidden and outside the layout, so
    // refreshSelection() can update it without a null test.
    noneButton_->setVisible(allowsNone_);

    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(8);
    topRow->addWidget(preview_, 0, Qt::AlignVCenter);
    topRow->addWidget(hexField_, 0, Qt::AlignVCenter);
    if (allowsNone_)
        topRow->addWidget(noneButton_, 0, Qt::AlignVCenter);
    topRow->addStretch(1);

    auto* grid = new QVBoxLayout;
    grid->setSpacing(7);
    QHBoxLayout* row = nullptr;
    for (const QColor& color : swatchColors()) {
        // The count is 0 on the first pass, so a row exists before anything is added to it.
        // Sixteen swatches give rows of 6, 6 and 4.
        if (swatchButtons_.size() % kSwatchesPerRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(8);
            grid->addLayout(row);
        }
        auto* swatch = new ColorSwatchButton(color, 22, this);
        swatch->setAccessibleName(hexString(color));
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { swatchClicked(swatch); });
        row->addWidget(swatch, 0, Qt::AlignVCenter);
        swatchButtons_.append(swatch);
    }
    if (row)
        row->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    outer->addLayout(topRow);
    outer->addLayout(grid);
    outer->addStretch(1);

    preview_->setFixedSize(30, 30);
    hexField_->setFixedSize(allowsNone_ ? 92 : 120, 30);
    // The size is tied to the numbers above: margins 24, top row 30, gap 10, three swatch rows 66
    // and the two gaps between them 14 make 144. Changing the swatch count, size or spacing means
    // changing fixedPickerSize() too.
    setFixedSize(fixedPickerSize());
    refreshSelection();
}

void AnnotationColorPickerView::setSelectedColor(const std::optional<QColor>& color) {
    selectedColor_ = color;
    refreshSelection();
}

// The colour is stored and shown before the callbacks run, so a callback that reads
// selectedColor() finds the new value. No colour reaches only the nullable callback.
void AnnotationColorPickerView::selectColor(const std::optional<QColor>& color, bool isFinal) {
    setSelectedColor(color);
    if (onNullableColorSelected)
        onNullableColorSelected(color, isFinal);
    if (color && onColorSelected)
        onColorSelected(*color, isFinal);
}

void AnnotationColorPickerView::showSelectedColorText() {
    hexField_->textField()->setText(selectedColor_ ? hexString(*selectedColor_) : tr("None"));
}

void AnnotationColorPickerView::refreshSelection() {
    preview_->setColor(selectedColor_);
    // During editing the text stays as typed; otherwise "ff8000" would turn into "#FF8000" under
    // the cursor as soon as its sixth digit selected the colour.
    if (!hexField_->isEditing())
        showSelectedColorText();
    noneButton_->setColorSelected(!selectedColor_);
    // The match is loose, so two swatches can be marked at once: (1, 0.87, 0) lies 0.07 from both
    // (1, 0.8, 0) and (1, 0.94, 0).
    for (ColorSwatchButton* swatch : swatchButtons_)
        swatch->setColorSelected(selectedColor_ && annotationColorsMatch(swatch->color(), *selectedColor_));
}

void AnnotationColorPickerView::swatchClicked(ColorSwatchButton* swatch) {
    selectColor(swatch->color(), true);
}

// Also serves a no-colour word confirmed with Return.
void AnnotationColorPickerView::noneClicked() {
    selectedColor_.reset();
    refreshSelection();
    if (onNullableColorSelected)
        onNullableColorSelected(std::nullopt, true);
}

QString AnnotationColorPickerView::fieldText() const {
    return hexField_->textField()->text();
}

// An empty field counts only when the caller says so: while typing it is a passing state before
// the next colour, but on Return or on leaving the field it means no colour.
bool AnnotationColorPickerView::isNoColorWord(const QString& text, bool allowEmpty) const {
    if (!allowsNone_)
        return false;
    const QString word = text.trimmed().toLower();
    return word == QLatin1String("none") || word == QLatin1String("clear") || (allowEmpty && word.isEmpty());
}

void AnnotationColorPickerView::hexEditingBegan() {
    hexField_->setEditing(true);
}

void AnnotationColorPickerView::hexTextChanged() {
    const QString text = fieldText();
    if (isNoColorWord(text, false)) {
        selectedColor_.reset();
        refreshSelection();
        if (onNullableColorSelected)
            onNullableColorSelected(std::nullopt, false);
        return;
    }
    // Unfinished input such as "#FF80" gives no colour and changes nothing, so the previous
    // selection holds until six digits are there.
    if (const auto color = colorFromHex(text))
        selectColor(*color, false);
}

void AnnotationColorPickerView::hexCommitted() {
    const QString text = fieldText();
    if (isNoColorWord(text, true)) {
        noneClicked();
        return;
    }
    if (const auto color = colorFromHex(text)) {
        selectColor(*color, true);
        return;
    }
    // Called directly because refreshSelection() would leave the unreadable text in place while
    // the field is still being edited.
    showSelectedColorText();
    QApplication::beep();
}

void AnnotationColorPickerView::hexEditingEnded() {
    // Must come before the refresh below, which writes the field's text only when editing is over;
    // an emptied field then shows the word for no colour.
    hexField_->setEditing(false);
    const QString text = fieldText();
    if (isNoColorWord(text, true)) {
        selectedColor_.reset();
        refreshSelection();
        if (onNullableColorSelected)
            onNullableColorSelected(std::nullopt, true);
        return;
    }
    // Readable text needs nothing more, as typing it has already selected its colour through
    // hexTextChanged().
    if (!colorFromHex(text))
        showSelectedColorText();
}

bool AnnotationColorPickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hexField_->textField()) {
        if (event->type() == QEvent::FocusIn)
            hexEditingBegan();
        else if (event->type() == QEvent::FocusOut)
            hexEditingEnded();
    }
    // The filter only watches: the event goes on to the base class, so the line edit still handles
    // its own focus change.
    return QWidget::eventFilter(watched, event);
}
