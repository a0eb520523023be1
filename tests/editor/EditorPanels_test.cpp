// The editor's panels as the user works them: backgrounds, wallpapers, the export choices, the
// bottom bar, the watermark form and the alignment grid.
#include "editor/EditorTestSupport.h"
#include "editor/EditorWindowTestSupport.h"
#include "platform/BackgroundThread.h"

#include "capture/chrome/CaptureToolbarButton.h"
#include "editor/ScreenshotAlignmentGridControl.h"
#include "editor/ScreenshotEditorBackgroundPanelView.h"
#include "editor/ScreenshotEditorBottomBarView.h"
#include "editor/ScreenshotEditorLiveSlider.h"
#include "editor/ScreenshotEditorOutputOptionsView.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "editor/ScreenshotEditorWatermarkOptionsView.h"

#include "HeldPool.h"
#include "editor/BackgroundArtwork.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Lets a test ask for exactly one marked cell, or none, without naming which one.
int selectedCount(const QList<ScreenshotEditorBackgroundCell*>& cells) {
    int n = 0;
    for (const ScreenshotEditorBackgroundCell* cell : cells)
        n += cell->isSelected ? 1 : 0;
    return n;
}

} // namespace

TEST(EditorBackgroundPanel, TheFirstBackgroundBringsPaddingCornersAndShadow) {
    using B = ScreenshotEditorBackground;
    // One way to choose a background from a given starting padding, with the three values that
    // must be reported afterwards.
    struct Case {
        const char* name;
        double padding;
        std::function<void(ScreenshotEditorBackgroundPanelView&)> choose;
        double expectedPadding, expectedCorners, expectedShadow;
    };
    const auto wallpaper = [](ScreenshotEditorBackgroundPanelView& p) {
        p.applyBackground(B::wallpaper(ScreenshotEditorWallpaper::baliRice));
    };
    // The defaults 64, 12 and 0.45 arrive when a real background is put on a picture without
    // padding. Starting at 20, the padding is kept and neither corners nor shadow are added. The
    // colourless swatch is no background, so it brings nothing.
    const QList<Case> cases = {
        {"template", 0, [](auto& p) { p.applyBackground(B::gradientPresets()[3]); }, 64, 12, 0.45},
        {"wallpaper", 0, wallpaper, 64, 12, 0.45},
        {"swatch", 0, [](auto& p) { p.choosePlainColor(0xEF4444); }, 64, 12, 0.45},
        {"colour panel", 0, [](auto& p) { p.colorPanelColorChanged(QColor(1, 2, 3)); }, 64, 12, 0.45},
        {"already padded", 20, wallpaper, 20, 0, 0},
        {"colourless swatch", 0, [](auto& p) { p.choosePlainColor(std::nullopt); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ScreenshotEditorPresentation start;
        start.padding = c.padding;
        // A value other than the default, so that a reset of the inset would show.
        start.inset = 5;
        ScreenshotEditorBackgroundPanelView panel(start);
        // Empty for each case, so a choice that reports nothing fails instead of passing on the
        // previous case's values.
        std::optional<ScreenshotEditorPresentation> reported;
        panel.onChange = [&](const ScreenshotEditorPresentation& p) { reported = p; };
        c.choose(panel);
        ASSERT_TRUE(reported) << c.name;
        EXPECT_EQ(reported->padding, c.expectedPadding) << c.name;
        EXPECT_EQ(reported->cornerRadius, c.expectedCorners) << c.name;
        EXPECT_DOUBLE_EQ(reported->shadowIntensity, c.expectedShadow) << c.name;
        EXPECT_EQ(reported->inset, 5) << c.name << ": inset is never touched";
        // The labels must follow values the panel set by itself, not just those dragged on a
        // slider.
        if (c.expectedPadding == 64) {
            EXPECT_EQ(panel.paddingValueLabel()->text(), QStringLiteral("64")) << c.name;
            EXPECT_EQ(panel.shadowValueLabel()->text(), QStringLiteral("45%")) << c.name;
        }
    }
}

TEST(EditorBackgroundPanel, RandomMarksTheTemplateItChoseAndColoursMarkTheirSwatchOrTheWheel) {
    ScreenshotEditorBackgroundPanelView panel({});
    // The choice is random, so the test checks that exactly one template is marked, not which. The
    // Random button starts the choice but is not itself the selected background.
    panel.chooseRandomGradient();
    EXPECT_FALSE(panel.randomGradientButton()->isSelected);
    EXPECT_EQ(selectedCount(panel.gradientButtons()), 1);
    EXPECT_EQ(panel.presentation().background.kind(), ScreenshotEditorBackground::Kind::gradientTemplate);

    panel.colorPanelColorChanged(QColor(0x3B, 0x82, 0xF6)); // a swatch's colour
    EXPECT_EQ(selectedCount(panel.plainColorButtons()), 1);
    EXPECT_FALSE(panel.colorWheelButton()->isSelected);
    // No swatch has this colour, so the mark moves from the swatches to the wheel. One of the two
    // always explains where the colour came from.
    panel.colorPanelColorChanged(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(selectedCount(panel.plainColorButtons()), 0);
    EXPECT_TRUE(panel.colorWheelButton()->isSelected);
}

// The owner gets a began and an ended call around the changes of a drag, with every step in
// between reported live. The order of the list is the point of the test, so all three callbacks
// write into the same one.
TEST(EditorBackgroundPanel, SlidersReportOneDragBetweenBeganAndEnded) {
    ScreenshotEditorBackgroundPanelView panel({});
    QStringList events;
    panel.onContinuousChangeBegan = [&] { events << QStringLiteral("began"); };
    panel.onContinuousChangeEnded = [&] { events << QStringLiteral("ended"); };
    panel.onChange = [&](const ScreenshotEditorPresentation& p) { events << QString::number(p.shadowIntensity); };
    ScreenshotEditorLiveSlider* slider = panel.shadowSlider();
    // The press and release are emitted by hand; the two value changes between them stand for the
    // drag. The slider counts in ten-thousandths, so 4540 is reported as 0.454 and 10000 as 1.
    Q_EMIT slider->sliderPressed();
    slider->setValue(4540); // 45.4 %
    slider->setValue(10000);
    Q_EMIT slider->sliderReleased();
    EXPECT_EQ(events, (QStringList{QStringLiteral("began"), QStringLiteral("0.454"), QStringLiteral("1"),
                                   QStringLiteral("ended")}));
    // This call takes the number as the label shows it, not slider steps: 12.5 reads as 13 and
    // 45.4 as 45%. It comes after the event list is checked, so what it reports can't disturb that
    // check.
    panel.setSliderValue(panel.cornerSlider(), 12.5);
    EXPECT_EQ(panel.cornerValueLabel()->text(), QStringLiteral("13"));
    panel.setSliderValue(panel.shadowSlider(), 45.4);
    EXPECT_EQ(panel.shadowValueLabel()->text(), QStringLiteral("45%"));
}

TEST(EditorBackgroundPanel, CategoryTabsAndTheImportedWallpaper) {
    using K = ScreenshotEditorBackgroundCell::Kind;
    ScreenshotEditorBackgroundPanelView panel({});
    // Asks the panel anew on each call, because changing the category or importing an image
    // changes the visible cells.
    const auto kinds = [&] {
        QList<K> list;
        for (const ScreenshotEditorBackgroundCell* cell : panel.visibleWallpaperCells())
            list << cell->kind;
        return list;
    };
    panel.chooseCategory(ScreenshotEditorWallpaperCategory::cities);
    EXPECT_EQ(kinds(), (QList<K>{K::wallpaper, K::wallpaper, K::add}));
    panel.chooseCategory(ScreenshotEditorWallpaperCategory::dark);
    // The dark category opens with the abstract cell, followed by eight more and the add cell, 10
    // in all. The full list comes to 21 in the same way.
    EXPECT_EQ(kinds().first(), K::darkAbstract);
    EXPECT_EQ(kinds().size(), 1 + 8 + 1);
    panel.chooseCategory(ScreenshotEditorWallpaperCategory::all);
    EXPECT_EQ(kinds().size(), 1 + 19 + 1);

    // Import: regular files only, decoded off the UI thread and cut to 8192 pixels.
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("wide.png"));
    // 9000 pixels is wider than the 8192 limit, so the import has to scale the picture down, while
    // 60 rows keep the test quick.
    ASSERT_TRUE(EditorTest::solidImage(9000, 60, Qt::darkCyan).save(wide));
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    // Opening a pipe for reading can block until someone writes to it. The import must therefore
    // turn it down by its file type, as its name ends in .png like the others.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& refused : {fifo, folder, dir.filePath(QStringLiteral("missing.png"))}) {
        // An empty value means the callback has not come yet, which false alone could not tell
        // from a refusal. The callback writes to this local variable, so the wait must end before
        // the loop moves on.
        std::optional<bool> result;
        panel.importWallpaper(refused, [&](bool ok) { result = ok; });
        ASSERT_TRUE(EditorTest::waitFor([&] { return result.has_value(); })) << refused.toStdString();
        EXPECT_FALSE(*result) << refused.toStdString();
    }
    // The refused imports must leave the presentation as it was, without a half-set wallpaper.
    EXPECT_FALSE(panel.presentation().customWallpaper);
    std::optional<bool> imported;
    panel.importWallpaper(wide, [&](bool ok) { imported = ok; });
    ASSERT_TRUE(EditorTest::waitFor([&] { return imported.has_value(); }));
    ASSERT_TRUE(*imported);
    ASSERT_TRUE(panel.presentation().customWallpaper);
    EXPECT_EQ(panel.presentation().customWallpaper->width(), 8192);
    EXPECT_EQ(panel.presentation().background.kind(), ScreenshotEditorBackground::Kind::customWallpaper);
    panel.chooseCategory(ScreenshotEditorWallpaperCategory::cities);
    // The imported image gets its own cell just before the add cell, even in a category it does
    // not belong to.
    EXPECT_EQ(kinds(), (QList<K>{K::wallpaper, K::wallpaper, K::custom, K::add}));

    // Remove Background keeps the custom cell; choosing it again brings the image back without defaults.
    panel.removeBackground();
    EXPECT_EQ(panel.presentation().padding, 0);
    // The padding is 0 at this point, the very state in which applyBackground would bring 64.
    // Choosing the kept image must not do the same.
    panel.chooseCustomWallpaper();
    EXPECT_EQ(panel.presentation().background.kind(), ScreenshotEditorBackground::Kind::customWallpaper);
    EXPECT_EQ(panel.presentation().padding, 0);
}

// Each cell's thumbnail is drawn from the full-size artwork, which takes a good part of a second: the
// first click on Background must draw its panel at once and let the thumbnails follow. With every pool
// thread held, the cells still paint (without their artwork), and the artwork arrives once the pool runs.
TEST(EditorBackgroundPanel, TheFirstPaintNeverWaitsForTheThumbnails) {
    ScreenshotEditorBackgroundPanelView panel({});
    panel.show();
    ScreenshotEditorBackgroundCell* cell = panel.gradientButtons().at(5);
    // A size no other test draws, so no earlier thumbnail is cached for it.
    cell->setFixedSize(53, 41);
    // The cell must stand for a background with artwork, as the name is taken without a check; the
    // gradient templates have one.
    const QString name = *cell->background.artworkName();

    // Held before the first grab below, so a thumbnail job started by painting can only wait in
    // the queue.
    HeldPool pool(BackgroundThread::pool());
    ASSERT_TRUE(pool.allHeld()) << "the pool was not held";

    // The artwork sits inside a 2-pixel margin, so a 53 × 41 cell shows it at 49 × 37, times the
    // screen's pixel ratio. The reference is rendered at that same size.
    const QRect inner = cell->rect().adjusted(2, 2, -2, -2);
    const QColor artworkCentre = [&] {
        // Rendered directly on this thread, so the expected colour is known while the pool is
        // still held.
        const QImage artwork = BackgroundArtwork::render(name, inner.size() * cell->devicePixelRatioF());
        return QColor(artwork.pixel(artwork.width() / 2, artwork.height() / 2));
    }();
    const auto centre = [&] {
        // Grabbing paints the cell right away, so each call is a fresh paint and shows what the
        // cell has at that moment.
        const QImage shown = cell->grab().toImage();
        return QColor(shown.pixel(shown.width() / 2, shown.height() / 2));
    };
    // The three channel differences are added up: 4 off in each gives 12 and still matches, 5 in
    // each gives 15 and does not.
    const auto showsArtwork = [&] {
        const QColor c = centre();
        return std::abs(c.red() - artworkCentre.red()) + std::abs(c.green() - artworkCentre.green()) +
                   std::abs(c.blue() - artworkCentre.blue()) <=
               12;
    };
    // Must be checked before the pool is released, or a quick thumbnail could arrive first and
    // look like one drawn while painting.
    EXPECT_FALSE(showsArtwork()) << "the cell drew its artwork on the UI thread while it painted";
    pool.release();
    EXPECT_TRUE(EditorTest::waitFor(showsArtwork)) << "the thumbnail never arrived";
}

TEST(EditorOutputOptions, LossyAndLosslessRememberTheLastCompression) {
    using F = ScreenshotOutputFormat;
    using C = ScreenshotCompression;
    // A step sets either a format or a compression. When a format is given, the compression is not
    // looked at.
    struct Step {
        std::optional<F> format;
        std::optional<C> compression;
        ScreenshotOutputOptions expected;
    };
    struct Case {
        const char* name;
        ScreenshotOutputOptions start;
        QList<Step> steps;
    };
    // Going to a lossless format shows none, and coming back restores the last lossy choice. An
    // explicit none is not kept as that choice, so JPEG returns to medium. Light chosen on TIFF
    // leaves the options alone but is remembered, so WebP then starts with light.
    const QList<Case> cases = {
        {"high survives png", {F::jpeg, C::high}, {{F::png, {}, {F::png, C::none}}, {F::jpeg, {}, {F::jpeg, C::high}}}},
        {"none is not remembered",
         {F::jpeg, C::medium},
         {{{}, C::none, {F::jpeg, C::none}}, {F::png, {}, {F::png, C::none}}, {F::jpeg, {}, {F::jpeg, C::medium}}}},
        {"compression on a lossless format stays none",
         {F::tiff, C::none},
         {{{}, C::light, {F::tiff, C::none}}, {F::webp, {}, {F::webp, C::light}}}},
    };
    for (const Case& c : cases) {
        ScreenshotEditorOutputOptionsView view;
        view.setOptions(c.start);
        int reported = 0;
        view.onChange = [&](const ScreenshotOutputOptions&) { ++reported; };
        for (const Step& s : c.steps) {
            if (s.format)
                view.chooseFormat(*s.format);
            else
                view.chooseCompression(rawValue(*s.compression));
            EXPECT_EQ(view.options(), s.expected) << c.name;
        }
        // Every choice is reported once, even light on TIFF, which does not change the options.
        EXPECT_EQ(reported, c.steps.size()) << c.name;
    }
    ScreenshotEditorOutputOptionsView fresh;
    EXPECT_EQ(fresh.resultFileSizeText(), QStringLiteral("—"));
    EXPECT_EQ(fresh.detailLabel()->text(), QStringLiteral("Lossless with transparency."));
    // A new view starts on a lossless format, where there is no compression to pick.
    for (auto* button : fresh.compressionButtons())
        EXPECT_TRUE(!button->isEnabled() && !button->isChosen);
    // Even options that carry a compression for PNG must not mark a button.
    fresh.setOptions({F::png, C::high});
    for (auto* button : fresh.compressionButtons())
        EXPECT_FALSE(button->isChosen);
    // A lossless format reads as such whatever compression comes with it, while none on JPEG is a
    // real choice and is named.
    EXPECT_EQ(ScreenshotEditorToolbarView::compressionTitle({F::tiff, C::high}), QStringLiteral("Lossless"));
    EXPECT_EQ(ScreenshotEditorToolbarView::compressionTitle({F::jpeg, C::none}), QStringLiteral("None"));
}

// Texts too long for their place end in an ellipsis; they are never cut off in the middle of a word.
TEST(EditorOutputOptions, LongTextsEndInAnEllipsisInsteadOfBeingCut) {
    ScreenshotEditorOutputButton button;
    const struct {
        QString format, compression, size;
    } summaries[] = {{QStringLiteral("JPEG"), QStringLiteral("Medium"), QStringLiteral("Unavailable")},
                     {QStringLiteral("WebP"), QStringLiteral("Light"), QStringLiteral("12.5 MB")},
                     {QStringLiteral("PNG"), QStringLiteral("Lossless"), QStringLiteral("—")}};
    // The same texts are tried at both widths, since what fits at the regular one may need
    // shortening at the compact one.
    for (const int width : {ScreenshotEditorOutputButton::regularWidth, ScreenshotEditorOutputButton::compactWidth}) {
        button.setFixedWidth(width);
        for (const auto& summary : summaries) {
            button.setTexts(summary.format, summary.compression, summary.size);
            // The runs are the pieces of text as they are placed, each with its own x and font.
            // Joined together they give what the user can read.
            const QList<ScreenshotEditorOutputButton::Run> runs = button.shownRuns();
            ASSERT_FALSE(runs.isEmpty());
            QString shown;
            for (const ScreenshotEditorOutputButton::Run& run : runs)
                shown += run.text;
            const QString whole = button.summary();
            const ScreenshotEditorOutputButton::Run& last = runs.constLast();
            // Only the last run's end matters, measured in that run's own font.
            const int end = last.x + QFontMetrics(last.font).horizontalAdvance(last.text);
            // 25 pixels at the right stay free of text, so at a width of 125 the text has to end
            // by 100.
            EXPECT_LE(end, width - 9 - 9 - 7) << "ends before the chevron";
            if (shown != whole) {
                // Once shortened, the text must be the beginning of the full summary with an
                // ellipsis behind it. Taking off the last character leaves that beginning for the
                // comparison.
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
            }
        }
    }
    // The detail line never widens the 304-point popover: the longest line ends in an ellipsis there.
    ScreenshotEditorOutputOptionsView view;
    view.resize(304, 224);
    for (ScreenshotOutputFormat format : {ScreenshotOutputFormat::jpeg, ScreenshotOutputFormat::png}) {
        view.setOptions({format, ScreenshotCompression::medium});
        // The minimum size is what counts: a label that insisted on its full text would push the
        // popover wider than its 304 points.
        EXPECT_LE(view.minimumSizeHint().width(), 304) << view.detailLabel()->text().toStdString();
    }
}

// The toolbar's capsules hug their buttons and sit in the middle of the bar; they never take its height.
TEST(EditorToolbar, GroupsHugTheirButtons) {
    ScreenshotEditorToolbarView bar;
    bar.resize(1400, ScreenshotEditorToolbarView::barHeight);
    // The bar is never shown here, so its layout has to be run by hand before the buttons and
    // groups have real positions.
    bar.layout()->activate();
    for (CaptureToolbarButton* button :
         {bar.toolButtons().value(ScreenshotEditorTool::crop), bar.undoButton(), bar.saveButton()}) {
        const QWidget* group = button->parentWidget();
        // A button placed straight on the bar would have the bar as its parent, and the
        // measurements below would describe the wrong widget.
        ASSERT_NE(group, &bar);
        EXPECT_EQ(group->height(), button->height() + 8);
        // Both halves are whole-number divisions, so the group's middle is compared in full
        // pixels.
        EXPECT_EQ(group->y() + group->height() / 2, ScreenshotEditorToolbarView::barHeight / 2);
    }
}

TEST(EditorBottomBarAndWatermark, NumbersAsTheyRead) {
    ScreenshotEditorBottomBarView bar;
    bar.updateZoom(0.8766);
    EXPECT_EQ(bar.zoomLabel()->text(), QStringLiteral("88%"));
    bar.updateZoom(4.0);
    EXPECT_EQ(bar.zoomLabel()->text(), QStringLiteral("400%"));
    // The size is multiplied by the scale before it is rounded: 800.4 × 2 = 1600.8 reads 1601, and
    // 600.6 × 2 = 1201.2 reads 1201. Rounding first would give 1600 × 1202.
    bar.updateDimensions(800.4, 600.6, 2);
    EXPECT_EQ(bar.dimensionsLabel()->text(), QStringLiteral("1601 × 1201"));

    ScreenshotEditorWatermarkOptionsView form;
    std::optional<ScreenshotEditorWatermark> reported;
    form.onChange = [&](const ScreenshotEditorWatermark& w) { reported = w; };
    // The slider's value snaps, so 1.237 is reported as 1.25, and the label shows the snapped
    // value.
    form.slideSize(1.237);
    ASSERT_TRUE(reported);
    EXPECT_DOUBLE_EQ(reported->scale, 1.25);
    EXPECT_TRUE(reported->isEnabled) << "using a control switches the watermark on";
    EXPECT_EQ(form.sizeValueLabel()->text(), QStringLiteral("125%"));
    ScreenshotEditorWatermark moved = *reported;
    moved.center = QPointF(0.3, 0.4);
    // Loads a watermark with a free centre into the form, so that the grid choice below has
    // something to clear.
    form.update(moved);
    form.choosePosition(ScreenshotEditorAlignment::topLeft);
    EXPECT_FALSE(reported->center.has_value()) << "a grid cell anchors the pill again";
}

TEST(EditorAlignmentGrid, MarkersAndClicks) {
    struct Case {
        ScreenshotEditorAlignment alignment;
        QRectF expected;
    };
    // The marker is 8 × 6 and keeps 2 from the edges it is aligned to. At the left x is 1.5 + 2 =
    // 3.5, in the middle 1.5 + (19 − 8) / 2 = 7, and at the right 20.5 − 2 − 8 = 10.5. The rows
    // work alike: 3.5, 6 and 8.5.
    const QRectF c(1.5, 1.5, 19, 15); // a 22 × 18 cell inset by 1.5
    const QList<Case> cases = {
        {ScreenshotEditorAlignment::topLeft, {3.5, 3.5, 8, 6}},
        {ScreenshotEditorAlignment::top, {7, 3.5, 8, 6}},
        {ScreenshotEditorAlignment::center, {7, 6, 8, 6}},
        {ScreenshotEditorAlignment::trailing, {10.5, 6, 8, 6}},
        {ScreenshotEditorAlignment::bottomRight, {10.5, 8.5, 8, 6}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(AlignmentCellButton::markerRect(k.alignment, c), k.expected) << rawValue(k.alignment).toStdString();

    ScreenshotAlignmentGridControl grid;
    for (const AlignmentCellButton* cell : grid.buttons())
        EXPECT_FALSE(cell->isSelected) << "nothing is marked until the owner sets a selection";
    QList<ScreenshotEditorAlignment> changes;
    grid.onAlignmentChanged = [&](ScreenshotEditorAlignment a) { changes << a; };
    grid.selectedAlignment = ScreenshotEditorAlignment::center;
    // Setting the field alone does not move the mark; this call brings the cells in line with it.
    // Neither is reported as a change, so the list below holds just the click.
    grid.remark();
    grid.buttons()[ScreenshotEditorAlignment::bottomRight]->click();
    EXPECT_EQ(changes, QList<ScreenshotEditorAlignment>{ScreenshotEditorAlignment::bottomRight});
    EXPECT_TRUE(grid.buttons()[ScreenshotEditorAlignment::bottomRight]->isSelected);
    EXPECT_FALSE(grid.buttons()[ScreenshotEditorAlignment::center]->isSelected);
}
