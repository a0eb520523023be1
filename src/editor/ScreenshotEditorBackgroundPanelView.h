#pragma once

#include "editor/ScreenshotEditorBackground.h"
#include "editor/ScreenshotEditorPresentation.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QVBoxLayout;
class QColorDialog;
class ScreenshotAlignmentGridControl;
class ScreenshotEditorLiveSlider;

// One cell of the background panel's grids: a template, a wallpaper, a category tab, a colour swatch,
// the colour wheel, or the random and add cells. It carries its value and a selected look.
class ScreenshotEditorBackgroundCell : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { random, gradient, category, darkAbstract, wallpaper, custom, add, plainColor, colorWheel };
    ScreenshotEditorBackgroundCell(Kind kind, QWidget* parent = nullptr);

    Kind kind;
    bool isSelected = false;
    ScreenshotEditorBackground background;      // gradient, wallpaper
    ScreenshotEditorWallpaperCategory category; // category tabs
    std::optional<quint32> rgb;                 // plain colours; none is the colourless swatch
    QImage wallpaperImage;                      // the custom cell

    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The inspector beside the canvas that puts the screenshot on a background: templates, wallpapers,
// colours, padding, inset, shadow, corners, alignment and ratio. It edits a working copy of the
// presentation and reports the whole copy after every change; it never changes the document.
class ScreenshotEditorBackgroundPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 292;
    explicit ScreenshotEditorBackgroundPanelView(const ScreenshotEditorPresentation& presentation,
                                                 QWidget* parent = nullptr);

    std::function<void(const ScreenshotEditorPresentation&)> onChange;
    std::function<void()> onContinuousChangeBegan;
    std::function<void()> onContinuousChangeEnded;
    std::function<void()> onClose;
    // Asks for a wallpaper file; the default runs a file dialog. Tests answer with a path.
    std::function<QString()> chooseWallpaperFile;

    const ScreenshotEditorPresentation& presentation() const { return presentation_; }
    void update(const ScreenshotEditorPresentation& presentation);

    // The user's actions.
    void applyBackground(const ScreenshotEditorBackground& background);
    void chooseRandomGradient();
    void chooseCategory(ScreenshotEditorWallpaperCategory category);
    void choosePlainColor(std::optional<quint32> rgb);
    void chooseCustomWallpaper();
    void colorPanelColorChanged(const QColor& color);
    void setSliderValue(ScreenshotEditorLiveSlider* slider, double value);
    void chooseAspectRatio(int index);
    void removeBackground();
    // Imports a wallpaper file: regular files only, decoded off the UI thread within the codec's
    // limits and cut to 8192 pixels; `done` runs once it was applied or refused.
    void importWallpaper(const QString& path, std::function<void(bool)> done = {});

    // Wallpaper membership of the category tabs.
    static bool belongs(ScreenshotEditorWallpaper wallpaper, ScreenshotEditorWallpaperCategory category);

    // For tests and the window.
    ScreenshotEditorBackgroundCell* randomGradientButton() const { return randomButton_; }
    const QList<ScreenshotEditorBackgroundCell*>& gradientButtons() const { return gradientButtons_; }
    QList<ScreenshotEditorBackgroundCell*> visibleWallpaperCells() const { return wallpaperGrid_; }
    const QList<ScreenshotEditorBackgroundCell*>& plainColorButtons() const { return plainColorButtons_; }
    ScreenshotEditorBackgroundCell* colorWheelButton() const { return colorWheelButton_; }
    ScreenshotEditorLiveSlider* paddingSlider() const { return paddingSlider_; }
    ScreenshotEditorLiveSlider* insetSlider() const { return insetSlider_; }
    ScreenshotEditorLiveSlider* shadowSlider() const { return shadowSlider_; }
    ScreenshotEditorLiveSlider* cornerSlider() const { return cornerSlider_; }
    QLabel* paddingValueLabel() const { return paddingValueLabel_; }
    QLabel* shadowValueLabel() const { return shadowValueLabel_; }
    QLabel* cornerValueLabel() const { return cornerValueLabel_; }
    QComboBox* aspectPopup() const { return aspectPopup_; }

private:
    void buildLayout();
    void rebuildWallpaperGrid();
    void markSelection();
    void updateValueLabels();
    void report();
    ScreenshotEditorBackgroundCell* makeCell(ScreenshotEditorBackgroundCell::Kind kind);
    QWidget* makeSliderRow(const QString& title, QLabel*& valueLabel, ScreenshotEditorLiveSlider* slider, int width);
    void ensureCustomCell(const QImage& image);

    ScreenshotEditorPresentation presentation_;
    ScreenshotEditorWallpaperCategory selectedCategory_ = ScreenshotEditorWallpaperCategory::all;
    ScreenshotEditorBackgroundCell* randomButton_ = nullptr;
    QList<ScreenshotEditorBackgroundCell*> gradientButtons_;
    QList<ScreenshotEditorBackgroundCell*> categoryButtons_;
    QList<ScreenshotEditorBackgroundCell*> wallpaperButtons_;
    ScreenshotEditorBackgroundCell* darkButton_ = nullptr;
    ScreenshotEditorBackgroundCell* customButton_ = nullptr;
    ScreenshotEditorBackgroundCell* addButton_ = nullptr;
    QList<ScreenshotEditorBackgroundCell*> wallpaperGrid_;
    QVBoxLayout* wallpapersStack_ = nullptr;
    QList<ScreenshotEditorBackgroundCell*> plainColorButtons_;
    ScreenshotEditorBackgroundCell* colorWheelButton_ = nullptr;
    ScreenshotEditorLiveSlider* paddingSlider_;
    ScreenshotEditorLiveSlider* insetSlider_;
    ScreenshotEditorLiveSlider* shadowSlider_;
    ScreenshotEditorLiveSlider* cornerSlider_;
    QLabel* paddingValueLabel_ = nullptr;
    QLabel* insetValueLabel_ = nullptr;
    QLabel* shadowValueLabel_ = nullptr;
    QLabel* cornerValueLabel_ = nullptr;
    ScreenshotAlignmentGridControl* alignmentControl_ = nullptr;
    QComboBox* aspectPopup_ = nullptr;
    QColorDialog* colorDialog_ = nullptr;
};
