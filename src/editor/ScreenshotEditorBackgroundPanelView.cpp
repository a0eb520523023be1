/*
 * Builds the inspector panel that edits one ScreenshotEditorPresentation. The panel keeps its own
 * copy in presentation_: a control changes that copy, the widgets are brought in line with it, and
 * report() hands the whole value to onChange. Background choices go through update(), which
 * refreshes every control and the selection marks, while slider, alignment and ratio edits write
 * their own field and report directly. The owner can also call update() to push a new state in.
 * All widgets are made once by buildLayout(), which must run before the first update(); wallpaper
 * files are decoded on a background pool and applied when ready.
 */
#include "editor/ScreenshotEditorBackgroundPanelView.h"

#include "editor/ScreenshotAlignmentGridControl.h"
#include "editor/ScreenshotEditorLiveSlider.h"
#include "platform/Appearance.h"
#include "platform/BackgroundThread.h"
#include "platform/IconSet.h"
#include "platform/ImageCodec.h"
#include "ui/FileChooser.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QtConcurrent>
#include <cmath>

namespace {

// Packed like plain backgrounds, so markSelection() can compare a swatch with the current colour
// directly.
constexpr quint32 kFirstRow[] = {0x000000, 0xFFFFFF, 0xEF4444, 0xF97316, 0xF59E0B, 0x10B981, 0x3B82F6, 0x8B5CF6};
constexpr quint32 kSecondRow[] = {0x1F2937, 0xF3F4F6, 0xFECDD3, 0xFEF08A, 0xFEF3C7, 0xA7F3D0, 0xBAE6FD, 0xDDD6FE};
// Imported wallpapers are cut to this many pixels on their longer side.
constexpr int kWallpaperMaximumSide = 8192;

// The colour is looked up once, when the label is made, and stored in the label's palette.
QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text.toUpper(), parent);
    label->setFont(Appearance::systemFont(10.5, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Appearance::color(SystemColor::secondaryLabel, parent));
    label->setPalette(palette);
    return label;
}

// The switch has no default, so a compiler can warn when a category is added without a title. The
// last return serves only values outside the enum.
QString categoryTitle(ScreenshotEditorWallpaperCategory c) {
    switch (c) {
    case ScreenshotEditorWallpaperCategory::all:
        return QStringLiteral("All");
    case ScreenshotEditorWallpaperCategory::dark:
        return QStringLiteral("Dark");
    case ScreenshotEditorWallpaperCategory::blue:
        return QStringLiteral("Blue");
    case ScreenshotEditorWallpaperCategory::cities:
        return QStringLiteral("Cities");
    case ScreenshotEditorWallpaperCategory::purple:
        return QStringLiteral("Purple");
    }
    return {};
}

} // namespace

// A wallpaper may belong to several categories. One without an entry, such as baliRice, gets an
// empty list from value() and so shows only under All.
bool ScreenshotEditorBackgroundPanelView::belongs(ScreenshotEditorWallpaper w, ScreenshotEditorWallpaperCategory c) {
    using W = ScreenshotEditorWallpaper;
    using C = ScreenshotEditorWallpaperCategory;
    if (c == C::all)
        return true;
    static const QHash<W, QList<C>> table = {
        {W::gradientGlow, {C::blue}},
        {W::violetNebula, {C::dark}},
        {W::geometricSunset, {C::blue}},
        {W::mountainLake, {C::dark, C::blue}},
        {W::forestFalls, {C::dark, C::blue}},
        {W::matterhornNight, {C::dark, C::blue}},
        {W::duneSunset, {C::purple}},
        {W::baliRidge, {C::blue}},
        {W::baliPalms, {C::dark, C::blue}},
        {W::midnightWaves, {C::dark, C::blue}},
        {W::laplandAurora, {C::blue, C::purple}},
        {W::maldivesBlue, {C::blue}},
        {W::newYorkPanorama, {C::cities}},
        {W::purpleAlps, {C::dark, C::purple}},
        {W::purpleNight, {C::dark, C::purple}},
        {W::purpleBridge, {C::cities, C::purple}},
    };
    return table.value(w).contains(c);
}

// The sliders are made in the initialiser list because buildLayout() places them in rows. Their
// ranges are in the units shown to the user: shadow runs from 0 to 100 here but is stored as a
// fraction.
ScreenshotEditorBackgroundPanelView::ScreenshotEditorBackgroundPanelView(
    const ScreenshotEditorPresentation& presentation, QWidget* parent)
    : QWidget(parent), presentation_(presentation), paddingSlider_(new ScreenshotEditorLiveSlider(0, 160, 1, this)),
      insetSlider_(new ScreenshotEditorLiveSlider(0, 80, 1, this)),
      shadowSlider_(new ScreenshotEditorLiveSlider(0, 100, 1, this)),
      cornerSlider_(new ScreenshotEditorLiveSlider(0, 48, 1, this)) {
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);
    // Kept as a replaceable function and read at each click, so another way of picking a file can
    // be put in after construction.
    chooseWallpaperFile = [this] {
        return FileChooser::openFile(this, QStringLiteral("Choose a Wallpaper"),
                                     QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.tif *.tiff *.webp)"));
    };
    // The order matters: update() dereferences the labels, cells and controls that buildLayout()
    // creates.
    buildLayout();
    update(presentation);
}

ScreenshotEditorBackgroundCell* ScreenshotEditorBackgroundPanelView::makeCell(ScreenshotEditorBackgroundCell::Kind k) {
    return new ScreenshotEditorBackgroundCell(k, this);
}

// Puts a title and a value label above the slider and returns the row. The new label is handed
// back through valueLabel, so the member passed in is set by this call; updateValueLabels() relies
// on all four having been set.
QWidget* ScreenshotEditorBackgroundPanelView::makeSliderRow(const QString& title, QLabel*& valueLabel,
                                                            ScreenshotEditorLiveSlider* slider, int width) {
    auto* row = new QWidget(this);
    row->setFixedWidth(width);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* name = new QLabel(title, row);
    name->setFont(Appearance::systemFont(11, QFont::Medium));
    line->addWidget(name);
    line->addStretch(1);
    valueLabel = new QLabel(QStringLiteral("0"), row);
    valueLabel->setFont(Appearance::monospacedSystemFont(10.5, QFont::Medium));
    valueLabel->setAlignment(Qt::AlignRight);
    line->addWidget(valueLabel);
    column->addLayout(line);
    // The slider was made as a child of the panel and moves into the row here, which owns it from
    // then on.
    slider->setParent(row);
    column->addWidget(slider);
    // The panel's callbacks are tested when a drag begins or ends, not now, so they may be set
    // after construction or left empty.
    slider->onTrackingBegan = [this] {
        if (onContinuousChangeBegan)
            onContinuousChangeBegan();
    };
    slider->onTrackingEnded = [this] {
        if (onContinuousChangeEnded)
            onContinuousChangeEnded();
    };
    slider->onValueChanged = [this, slider](double v) { setSliderValue(slider, v); };
    return row;
}

// Runs once, from the constructor. It appends to the button lists without clearing them, so a
// second run would double their entries.
void ScreenshotEditorBackgroundPanelView::buildLayout() {
    using K = ScreenshotEditorBackgroundCell::Kind;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the width of the viewport and scrolls only vertically, as the panel itself
    // has a fixed width.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* main = new QVBoxLayout(content);
    main->setContentsMargins(18, 18, 18, 24);
    main->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* heading = new QLabel(QStringLiteral("Canvas"), content);
    heading->setFont(Appearance::systemFont(15, QFont::DemiBold));
    auto* subtitle = new QLabel(QStringLiteral("Background and layout"), content);
    subtitle->setFont(Appearance::systemFont(11));
    titles->addWidget(heading);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    auto* close = new QPushButton(
        IconSet::icon(QStringLiteral("x"), Appearance::color(SystemColor::secondaryLabel, this)), QString(), content);
    close->setFlat(true);
    close->setToolTip(QStringLiteral("Close Inspector"));
    close->setAccessibleName(QStringLiteral("Close Inspector"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    header->addWidget(close);
    main->addLayout(header);

    main->addWidget(sectionLabel(QStringLiteral("Gradient Templates"), content));
    randomButton_ = makeCell(K::random);
    connect(randomButton_, &QAbstractButton::clicked, this, [this] { chooseRandomGradient(); });
    // The random cell leads the list and is kept out of gradientButtons_, so it is never marked as
    // selected by markSelection().
    QList<ScreenshotEditorBackgroundCell*> templateCells{randomButton_};
    for (const ScreenshotEditorBackground& preset : ScreenshotEditorBackground::gradientPresets()) {
        auto* cell = makeCell(K::gradient);
        cell->background = preset;
        cell->setToolTip(preset.title());
        connect(cell, &QAbstractButton::clicked, this, [this, preset] { applyBackground(preset); });
        gradientButtons_.append(cell);
        templateCells.append(cell);
    }
    // Rows of five: the random cell and sixteen templates make 17 cells, laid out as 5, 5, 5 and
    // 2. The stretch at the end keeps a short row to the left.
    for (int i = 0; i < templateCells.size(); i += 5) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        for (int j = i; j < std::min(i + 5, int(templateCells.size())); ++j)
            row->addWidget(templateCells[j]);
        row->addStretch(1);
        main->addLayout(row);
    }

    main->addWidget(sectionLabel(QStringLiteral("Wallpapers"), content));
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    for (ScreenshotEditorWallpaperCategory c : allWallpaperCategories()) {
        auto* tab = makeCell(K::category);
        tab->category = c;
        tab->setText(categoryTitle(c));
        connect(tab, &QAbstractButton::clicked, this, [this, c] { chooseCategory(c); });
        categoryButtons_.append(tab);
        tabs->addWidget(tab, 1);
    }
    main->addLayout(tabs);
    darkButton_ = makeCell(K::darkAbstract);
    darkButton_->background = ScreenshotEditorBackground::wallpaperDark();
    connect(darkButton_, &QAbstractButton::clicked, this,
            [this] { applyBackground(ScreenshotEditorBackground::wallpaperDark()); });
    // The cells are appended in allWallpapers() order, and rebuildWallpaperGrid() finds a
    // wallpaper's cell by that same position. Changing the order in one place only would show the
    // wrong cells.
    for (ScreenshotEditorWallpaper w : allWallpapers()) {
        auto* cell = makeCell(K::wallpaper);
        cell->background = ScreenshotEditorBackground::wallpaper(w);
        cell->setToolTip(title(w));
        connect(cell, &QAbstractButton::clicked, this,
                [this, w] { applyBackground(ScreenshotEditorBackground::wallpaper(w)); });
        wallpaperButtons_.append(cell);
    }
    addButton_ = makeCell(K::add);
    connect(addButton_, &QAbstractButton::clicked, this, [this] {
        // An empty path means that nothing was chosen, and the presentation stays as it is.
        const QString path = chooseWallpaperFile ? chooseWallpaperFile() : QString();
        if (!path.isEmpty())
            importWallpaper(path);
    });
    auto* wallpapers = new QWidget(content);
    wallpapersStack_ = new QVBoxLayout(wallpapers);
    wallpapersStack_->setContentsMargins(0, 0, 0, 0);
    wallpapersStack_->setSpacing(6);
    main->addWidget(wallpapers);
    // Needs the stack layout and the dark, wallpaper and add cells, so it comes after all of them
    // have been made.
    rebuildWallpaperGrid();

    main->addWidget(sectionLabel(QStringLiteral("Plain color"), content));
    // Builds one row of round cells. A swatch with no value stands for "no background", and
    // choosePlainColor() receives that same empty value. The lambda captures by reference and is
    // used only within this method, while the click handlers copy the colour they need.
    auto addSwatchRow = [&](const quint32* colors, int count, bool withNone, bool withWheel) {
        auto* row = new QHBoxLayout;
        row->setSpacing(7);
        QList<std::optional<quint32>> swatches;
        for (int i = 0; i < count; ++i)
            swatches.append(colors[i]);
        if (withNone)
            swatches.append(std::nullopt);
        for (const std::optional<quint32>& rgb : swatches) {
            auto* cell = makeCell(K::plainColor);
            cell->rgb = rgb;
            connect(cell, &QAbstractButton::clicked, this, [this, rgb] { choosePlainColor(rgb); });
            plainColorButtons_.append(cell);
            row->addWidget(cell);
        }
        if (withWheel) {
            colorWheelButton_ = makeCell(K::colorWheel);
            colorWheelButton_->setToolTip(QStringLiteral("Custom Color"));
            connect(colorWheelButton_, &QAbstractButton::clicked, this, [this] {
                // The dialog is made on the first click and then reused. It is non-modal and has
                // no buttons, so each colour picked in it applies at once and the editor stays
                // usable beside it.
                if (!colorDialog_) {
                    colorDialog_ = new QColorDialog(this);
                    colorDialog_->setOption(QColorDialog::NoButtons);
                    colorDialog_->setModal(false);
                    connect(colorDialog_, &QColorDialog::currentColorChanged, this,
                            [this](const QColor& c) { colorPanelColorChanged(c); });
                }
                colorDialog_->show();
                colorDialog_->raise();
            });
            row->addWidget(colorWheelButton_);
        }
        row->addStretch(1);
        main->addLayout(row);
    };
    // Each row holds nine circles: eight colours plus the "none" swatch in the first, eight plus
    // the wheel in the second.
    addSwatchRow(kFirstRow, 8, true, false);
    addSwatchRow(kSecondRow, 8, false, true);

    main->addWidget(makeSliderRow(QStringLiteral("Padding"), paddingValueLabel_, paddingSlider_, 256));
    main->addWidget(makeSliderRow(QStringLiteral("Inset"), insetValueLabel_, insetSlider_, 256));
    // Two rows of 122 and the 12 between them add up to 256, the width of the full sliders above.
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(makeSliderRow(QStringLiteral("Shadow"), shadowValueLabel_, shadowSlider_, 122));
    pair->addWidget(makeSliderRow(QStringLiteral("Corners"), cornerValueLabel_, cornerSlider_, 122));
    pair->addStretch(1);
    main->addLayout(pair);

    auto* layoutRow = new QHBoxLayout;
    layoutRow->setSpacing(18);
    auto* alignmentColumn = new QVBoxLayout;
    alignmentColumn->setSpacing(5);
    alignmentColumn->addWidget(new QLabel(QStringLiteral("Alignment"), content));
    alignmentControl_ = new ScreenshotAlignmentGridControl(content);
    alignmentControl_->onAlignmentChanged = [this](ScreenshotEditorAlignment a) {
        presentation_.alignment = a;
        report();
    };
    alignmentColumn->addWidget(alignmentControl_);
    layoutRow->addLayout(alignmentColumn);
    auto* ratioColumn = new QVBoxLayout;
    ratioColumn->setSpacing(5);
    ratioColumn->addWidget(new QLabel(QStringLiteral("Ratio"), content));
    aspectPopup_ = new QComboBox(content);
    // The items follow editorAllCases order, so an item's index is also the index of its case;
    // update() and chooseAspectRatio() both depend on this.
    for (ScreenshotEditorAspectRatio r : editorAllCases<ScreenshotEditorAspectRatio>())
        aspectPopup_->addItem(title(r));
    aspectPopup_->setFixedWidth(160);
    // activated fires only for a choice made by the user. The setCurrentIndex() call in update()
    // therefore does not come back as a change.
    connect(aspectPopup_, &QComboBox::activated, this, [this](int index) { chooseAspectRatio(index); });
    ratioColumn->addWidget(aspectPopup_);
    ratioColumn->addStretch(1);
    layoutRow->addLayout(ratioColumn);
    layoutRow->addStretch(1);
    main->addLayout(layoutRow);

    auto* reset = new QPushButton(QStringLiteral("Remove Background"), content);
    reset->setFixedWidth(256);
    connect(reset, &QPushButton::clicked, this, [this] { removeBackground(); });
    main->addWidget(reset);
    main->addStretch(1);
}

// Lays the wallpaper cells out again for selectedCategory_. The cells themselves are kept and only
// the rows around them are replaced, so their selection state and click handlers survive a change
// of tab.
void ScreenshotEditorBackgroundPanelView::rebuildWallpaperGrid() {
    using C = ScreenshotEditorWallpaperCategory;
    // Deleting a layout item does not delete the widget it holds, so the cells outlive this loop.
    // Each row is emptied first, including its trailing stretch, and then deleted itself.
    while (QLayoutItem* item = wallpapersStack_->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->takeAt(0))
                delete cell;
        }
        delete item;
    }
    // A cell outside any layout would stay visible at its old place, so the whole previous grid is
    // hidden and the cells still wanted are shown again below.
    for (ScreenshotEditorBackgroundCell* cell : wallpaperGrid_)
        cell->hide();
    wallpaperGrid_.clear();
    if (selectedCategory_ == C::all || selectedCategory_ == C::dark)
        wallpaperGrid_.append(darkButton_);
    const QList<ScreenshotEditorWallpaper> all = allWallpapers();
    for (int i = 0; i < all.size(); ++i)
        if (belongs(all[i], selectedCategory_))
            wallpaperGrid_.append(wallpaperButtons_[i]);
    // The custom cell, once there is one, and the add cell appear in every category, with the add
    // cell last.
    if (customButton_)
        wallpaperGrid_.append(customButton_);
    wallpaperGrid_.append(addButton_);
    // Under All without a custom cell there are the dark cell, nineteen wallpapers and the add
    // cell: 21 cells, so four full rows and one holding a single cell.
    for (int i = 0; i < wallpaperGrid_.size(); i += 5) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        for (int j = i; j < std::min(i + 5, int(wallpaperGrid_.size())); ++j) {
            row->addWidget(wallpaperGrid_[j]);
            wallpaperGrid_[j]->show();
        }
        row->addStretch(1);
        wallpapersStack_->addLayout(row);
    }
    for (ScreenshotEditorBackgroundCell* tab : categoryButtons_)
        tab->setSelected(tab->category == selectedCategory_);
}

// Takes over a whole presentation and shows it in every control, without calling report() itself.
// The name hides QWidget::update(), so asking the panel for a plain repaint needs the qualified
// call.
void ScreenshotEditorBackgroundPanelView::update(const ScreenshotEditorPresentation& presentation) {
    presentation_ = presentation;
    // indexOf gives -1 for a ratio that is not in the list; the max turns that into the first
    // entry.
    aspectPopup_->setCurrentIndex(
        std::max(0, int(editorAllCases<ScreenshotEditorAspectRatio>().indexOf(presentation.aspectRatio))));
    paddingSlider_->setDoubleValue(presentation.padding);
    insetSlider_->setDoubleValue(presentation.inset);
    cornerSlider_->setDoubleValue(presentation.cornerRadius);
    // The presentation stores a fraction and the slider a percentage, so 0.35 shows as 35.
    // setSliderValue() does the reverse.
    shadowSlider_->setDoubleValue(presentation.shadowIntensity * 100);
    alignmentControl_->selectedAlignment = presentation.alignment;
    alignmentControl_->remark();
    // The labels read their numbers from the sliders, so this has to follow the four calls above.
    updateValueLabels();
    // Comes before markSelection(), so that a cell made here is marked in the same pass. A
    // presentation without an image leaves an existing cell in place.
    if (presentation.customWallpaper)
        ensureCustomCell(*presentation.customWallpaper);
    markSelection();
}

// Makes the custom cell for the first image and afterwards only swaps its picture. The grid is
// rebuilt just once, since from then on it already includes the cell.
void ScreenshotEditorBackgroundPanelView::ensureCustomCell(const QImage& image) {
    if (customButton_) {
        customButton_->wallpaperImage = image;
        customButton_->QWidget::update();
        return;
    }
    customButton_ = makeCell(ScreenshotEditorBackgroundCell::Kind::custom);
    customButton_->wallpaperImage = image;
    customButton_->setToolTip(QStringLiteral("Custom Wallpaper"));
    connect(customButton_, &QAbstractButton::clicked, this, [this] { chooseCustomWallpaper(); });
    rebuildWallpaperGrid();
}

// Marks the cells that match presentation_.background. It goes through all cells, also those
// hidden by the current category, so changing the tab needs no new marking.
void ScreenshotEditorBackgroundPanelView::markSelection() {
    using K = ScreenshotEditorBackground::Kind;
    const ScreenshotEditorBackground& b = presentation_.background;
    for (ScreenshotEditorBackgroundCell* cell : gradientButtons_)
        cell->setSelected(cell->background == b);
    for (ScreenshotEditorBackgroundCell* cell : wallpaperButtons_)
        cell->setSelected(cell->background == b);
    darkButton_->setSelected(b.kind() == K::wallpaperDark);
    if (customButton_)
        customButton_->setSelected(b.kind() == K::customWallpaper);
    bool swatchHolds = false;
    for (ScreenshotEditorBackgroundCell* cell : plainColorButtons_) {
        // A swatch with a colour matches only a plain background of exactly that value; the one
        // without a colour matches the "none" kind.
        const bool selected = cell->rgb ? (b.kind() == K::plain && b.plainColor() == *cell->rgb) : b.kind() == K::none;
        swatchHolds = swatchHolds || (selected && cell->rgb);
        cell->setSelected(selected);
    }
    // The wheel stands for any plain colour that no swatch has, so it must wait for the loop.
    // 0x3B82F6 marks its swatch, whereas 0x3B82F5 marks the wheel.
    colorWheelButton_->setSelected(b.kind() == K::plain && !swatchHolds);
}

// Only the text is rounded: a padding of 12.4 shows as 12 while the presentation keeps 12.4.
void ScreenshotEditorBackgroundPanelView::updateValueLabels() {
    paddingValueLabel_->setText(QString::number(std::lround(paddingSlider_->doubleValue())));
    insetValueLabel_->setText(QString::number(std::lround(insetSlider_->doubleValue())));
    shadowValueLabel_->setText(QString::number(std::lround(shadowSlider_->doubleValue())) + QLatin1Char('%'));
    cornerValueLabel_->setText(QString::number(std::lround(cornerSlider_->doubleValue())));
}

void ScreenshotEditorBackgroundPanelView::report() {
    if (onChange)
        onChange(presentation_);
}

// The panel is brought up to date before onChange runs, so a callback that reads or updates the
// panel finds it consistent.
void ScreenshotEditorBackgroundPanelView::applyBackground(const ScreenshotEditorBackground& background) {
    update(presentation_.applyingBackground(background));
    report();
}

void ScreenshotEditorBackgroundPanelView::chooseRandomGradient() {
    if (const std::optional<ScreenshotEditorBackground> preset = ScreenshotEditorBackground::randomGradientPreset())
        applyBackground(*preset);
}

// The category is a matter of display only. It is not part of the presentation, so nothing is
// reported.
void ScreenshotEditorBackgroundPanelView::chooseCategory(ScreenshotEditorWallpaperCategory category) {
    selectedCategory_ = category;
    rebuildWallpaperGrid();
}

// The empty value sets the background to none and leaves padding, corners and the other settings
// alone, unlike removeBackground().
void ScreenshotEditorBackgroundPanelView::choosePlainColor(std::optional<quint32> rgb) {
    if (!rgb) {
        ScreenshotEditorPresentation next = presentation_;
        next.background = ScreenshotEditorBackground::none();
        update(next);
        report();
        return;
    }
    applyBackground(ScreenshotEditorBackground::plain(*rgb));
}

// The cell can outlast its image, because update() does not remove it when a presentation comes
// without one. A click then does nothing.
void ScreenshotEditorBackgroundPanelView::chooseCustomWallpaper() {
    if (!presentation_.customWallpaper)
        return;
    ScreenshotEditorPresentation next = presentation_;
    next.background = ScreenshotEditorBackground::customWallpaper();
    update(next);
    report();
}

void ScreenshotEditorBackgroundPanelView::colorPanelColorChanged(const QColor& color) {
    applyBackground(ScreenshotEditorBackground::plain(ScreenshotEditorBackground::plainRGB(color)));
}

// Runs for each value a slider sends. It writes the one matching field and skips update(), so the
// other controls and the selection marks are not refreshed at every step of a drag.
void ScreenshotEditorBackgroundPanelView::setSliderValue(ScreenshotEditorLiveSlider* slider, double value) {
    if (slider == paddingSlider_)
        presentation_.padding = value;
    else if (slider == insetSlider_)
        presentation_.inset = value;
    else if (slider == shadowSlider_)
        presentation_.shadowIntensity = value / 100;
    else if (slider == cornerSlider_)
        presentation_.cornerRadius = value;
    // Must come before updateValueLabels(), which reads the number back from the slider.
    slider->setDoubleValue(value);
    updateValueLabels();
    report();
}

// The bounds check covers -1, which a combo box uses for no item.
void ScreenshotEditorBackgroundPanelView::chooseAspectRatio(int index) {
    const QList<ScreenshotEditorAspectRatio> cases = editorAllCases<ScreenshotEditorAspectRatio>();
    if (index < 0 || index >= cases.size())
        return;
    presentation_.aspectRatio = cases[index];
    report();
}

// Also resets the layout settings, all in one report. The customWallpaper image is kept, so the
// custom cell can still bring it back.
void ScreenshotEditorBackgroundPanelView::removeBackground() {
    ScreenshotEditorPresentation next = presentation_;
    next.background = ScreenshotEditorBackground::none();
    next.padding = next.inset = next.cornerRadius = next.shadowIntensity = 0;
    next.alignment = ScreenshotEditorAlignment::center;
    next.aspectRatio = ScreenshotEditorAspectRatio::automatic;
    update(next);
    report();
}

// Returns before the decoding is finished. done is called with false at once for an unsuitable
// path, and otherwise later on the panel's thread with the outcome. If the panel is destroyed
// first, the connection goes with it and done is not called.
void ScreenshotEditorBackgroundPanelView::importWallpaper(const QString& path, std::function<void(bool)> done) {
    // Only a regular file: a device, a pipe or a folder could block the decoder or mean something else.
    const QFileInfo info(path);
    // canonicalFilePath follows symbolic links, so the check is made on the target, and that same
    // path is the one decoded.
    if (!info.exists() || !QFileInfo(info.canonicalFilePath()).isFile()) {
        if (done)
            done(false);
        return;
    }
    const QString file = info.canonicalFilePath();
    // The worker captures only the path and never touches the panel. An image of 12000×6000 comes
    // back as 8192×4096; one that already fits is not enlarged.
    QFuture<QImage> decoding = QtConcurrent::run(&BackgroundThread::pool(), [file] {
        QImage image = ImageCodec::decodeFile(file);
        if (!image.isNull() && std::max(image.width(), image.height()) > kWallpaperMaximumSide)
            image = image.scaled(kWallpaperMaximumSide, kWallpaperMaximumSide, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        return image;
    });
    auto* watcher = new QFutureWatcher<QImage>(this);
    QPointer<ScreenshotEditorBackgroundPanelView> self(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [self, watcher, done] {
        // The watcher is still emitting its own signal here, so it is deleted later from the event
        // loop rather than directly.
        watcher->deleteLater();
        const QImage image = watcher->result();
        if (!self || image.isNull()) {
            if (done)
                done(false);
            return;
        }
        // Starts from the presentation as it is now, not as it was when the import began, so edits
        // made during the decoding are kept.
        ScreenshotEditorPresentation next = self->presentation_;
        next.customWallpaper = image;
        next = next.applyingBackground(ScreenshotEditorBackground::customWallpaper());
        self->ensureCustomCell(image);
        self->update(next);
        self->report();
        if (done)
            done(true);
    });
    // Set only after the connection is made, so that finished cannot be missed even when the
    // decoding is very quick.
    watcher->setFuture(decoding);
}
