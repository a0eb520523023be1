#pragma once

#include "core/AppPreferences.h"
#include "editor/ScreenshotEditorEnums.h"
#include "editor/ScreenshotEditorWatermark.h"

#include <QAbstractButton>
#include <QFont>
#include <QMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class CaptureToolbarButton;
class CloudShareRequirementPopover;
class CloudUploadVisibilityPopover;
class PopoverWindow;
class ProgressSpinner;
class ScreenshotEditorOutputOptionsView;
class ScreenshotEditorWatermarkOptionsView;
enum class CloudShareVisibility;

// The export summary button: format, compression and the estimated size, with a chevron.
class ScreenshotEditorOutputButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int regularWidth = 208;
    static constexpr int compactWidth = 132;
    explicit ScreenshotEditorOutputButton(QWidget* parent = nullptr);
    void setTexts(const QString& format, const QString& compression, const QString& fileSize);
    QString summary() const;
    // The summary as drawn: the format, the compression and the size, each in its font from its x; a
    // run that does not fit before the chevron ends in an ellipsis and the runs after it are left out.
    struct Run {
        QFont font;
        QString text;
        int x;
    };
    QList<Run> shownRuns() const;
    bool isPopoverPresented = false;
    QSize sizeHint() const override { return {width(), 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Where the summary ends: before the chevron and its gap.
    int summaryRight() const { return width() - 9 - 9 - 7; }
    QString sizeText() const;
    QString format_, compression_, fileSize_;
    bool hovered_ = false;
};

// The 68-point bar across the top of an editor window: crop and canvas commands, the annotation tools,
// undo and redo on the left; the AI rail switch, the export button and save, upload and copy on the
// right. It holds no document state and reports every click through its callbacks.
class ScreenshotEditorToolbarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 68;
    explicit ScreenshotEditorToolbarView(QWidget* parent = nullptr);
    ~ScreenshotEditorToolbarView() override;

    std::function<void(ScreenshotEditorTool)> onToolSelected;
    std::function<void()> onRotate, onFlip, onBackground, onUndo, onRedo, onCopy, onSave;
    std::function<void(std::optional<CloudShareVisibility>)> onUpload;
    std::function<void()> onOpenCloudSettings;
    std::function<void()> onAIRailToggled;
    std::function<void(const ScreenshotOutputOptions&)> onOutputOptionsChanged;
    std::function<void(const ScreenshotEditorWatermark&)> onWatermarkChanged;
    std::function<void()> onWatermarkInteractionBegan, onWatermarkInteractionEnded;

    ScreenshotEditorTool activeTool() const { return activeTool_; }
    void setActiveTool(ScreenshotEditorTool tool);
    bool canUndo = false;
    bool canRedo = false;
    void updateUndoRedoButtons();
    ScreenshotOutputOptions outputOptions{ScreenshotOutputFormat::png, ScreenshotCompression::none};
    QString resultFileSizeText = QStringLiteral("—");
    void updateOutputButton();
    void showUploadRequirement(const QString& title, const QString& message, const QString& actionTitle,
                               std::function<void()> action);
    void toggleOutputPopover();
    void toggleWatermarkPopover();
    void toolClicked(const QString& identifier);

    // "Undo (Ctrl+Z)": the label and the shortcut as stored now, "None" when it was removed.
    static QString toolTip(const QString& label, const QString& shortcutName);
    static QString compressionTitle(const ScreenshotOutputOptions& options);

    const QMap<ScreenshotEditorTool, CaptureToolbarButton*>& toolButtons() const { return toolButtons_; }
    CaptureToolbarButton* undoButton() const { return undoButton_; }
    CaptureToolbarButton* redoButton() const { return redoButton_; }
    CaptureToolbarButton* rotateButton() const { return rotateButton_; }
    CaptureToolbarButton* flipButton() const { return flipButton_; }
    CaptureToolbarButton* backgroundButton() const { return backgroundButton_; }
    CaptureToolbarButton* watermarkButton() const { return watermarkButton_; }
    CaptureToolbarButton* aiRailButton() const { return aiRailButton_; }
    CaptureToolbarButton* uploadButton() const { return uploadButton_; }
    CaptureToolbarButton* saveButton() const { return saveButton_; }
    CaptureToolbarButton* copyButton() const { return copyButton_; }
    ScreenshotEditorOutputButton* outputButton() const { return outputButton_; }
    ScreenshotEditorOutputOptionsView* outputOptionsView() const { return outputOptionsView_; }
    ScreenshotEditorWatermarkOptionsView* watermarkOptionsView() const { return watermarkOptionsView_; }
    PopoverWindow* outputPopover() const { return outputPopover_; }
    PopoverWindow* watermarkPopover() const { return watermarkPopover_; }

    // Closer gaps and a shorter output button, used while the bar is narrower than its full width.
    bool isCompact() const { return compact_; }
    // While a save encodes and writes its file: a spinner in place of the save button.
    void setSaving(bool saving);
    bool isSaving() const { return saving_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCompact(bool compact);
    CaptureToolbarButton* makeButton(const QImage& icon, const QString& toolTip);
    QWidget* makeGroup(const QList<QWidget*>& buttons);

    ScreenshotEditorTool activeTool_ = ScreenshotEditorTool::select;
    QList<QWidget*> groups_;
    int regularWidth_ = 0;
    int compactWidth_ = 0;
    bool compact_ = false;
    bool saving_ = false;
    ProgressSpinner* saveSpinner_ = nullptr;
    QMap<ScreenshotEditorTool, CaptureToolbarButton*> toolButtons_;
    CaptureToolbarButton* undoButton_ = nullptr;
    CaptureToolbarButton* redoButton_ = nullptr;
    CaptureToolbarButton* rotateButton_ = nullptr;
    CaptureToolbarButton* flipButton_ = nullptr;
    CaptureToolbarButton* backgroundButton_ = nullptr;
    CaptureToolbarButton* watermarkButton_ = nullptr;
    CaptureToolbarButton* aiRailButton_ = nullptr;
    CaptureToolbarButton* saveButton_ = nullptr;
    CaptureToolbarButton* uploadButton_ = nullptr;
    CaptureToolbarButton* copyButton_ = nullptr;
    ScreenshotEditorOutputButton* outputButton_ = nullptr;
    ScreenshotEditorOutputOptionsView* outputOptionsView_ = nullptr;
    ScreenshotEditorWatermarkOptionsView* watermarkOptionsView_ = nullptr;
    PopoverWindow* outputPopover_ = nullptr;
    PopoverWindow* watermarkPopover_ = nullptr;
    std::unique_ptr<CloudShareRequirementPopover> uploadRequirement_;
    std::unique_ptr<CloudUploadVisibilityPopover> uploadVisibility_;
};
