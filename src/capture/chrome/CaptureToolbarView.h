#pragma once

#include "annotation/AnnotationTool.h"

#include <QMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class CaptureGlassSurfaceView;
class CaptureToolbarButton;
class PopoverWindow;
class CloudShareRequirementPopover;
class CloudUploadVisibilityPopover;
class QLabel;
enum class CloudShareVisibility;

// The horizontal bar the selection overlay shows beside a capture selection: the annotation tools,
// undo and redo, the AI rail switch and the ways to finish a capture. It keeps no capture state; every
// click goes to a callback the owner installs, and the owner tells it the active tool and rail state.
// It always draws in the light appearance, whatever the desktop uses.
class CaptureToolbarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 40;

    explicit CaptureToolbarView(QWidget* parent = nullptr);
    ~CaptureToolbarView() override;

    std::function<void(AnnotationTool)> onToolSelected;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<void()> onAIRailToggled;
    std::function<void()> onEdit;
    std::function<void()> onSave;
    // None for a plain click; the visibility the user picked in the upload options.
    std::function<void(std::optional<CloudShareVisibility>)> onUpload;
    std::function<void()> onOpenCloudSettings;
    std::function<void()> onCopy;
    std::function<void()> onCancel;
    std::function<void()> onDone;

    AnnotationTool activeTool() const { return activeTool_; }
    void setActiveTool(AnnotationTool tool);
    void updateToolSelection();

    const QMap<AnnotationTool, CaptureToolbarButton*>& toolButtons() const { return toolButtons_; }
    CaptureToolbarButton* editButton() const { return editButton_; }
    CaptureToolbarButton* aiActionButton() const { return aiActionButton_; }
    CaptureToolbarButton* uploadButton() const { return uploadButton_; }
    CaptureGlassSurfaceView* glassSurface() const { return glassSurface_; }
    // Every button in bar order (tools, undo, redo, AI, edit, copy, save, upload, cancel, done).
    const QList<CaptureToolbarButton*>& allButtons() const { return allButtons_; }
    // Lets the bar use smaller buttons and gaps when its full size is wider than `width` (the view it
    // is shown in); the icons keep their size.
    void fitWidth(int width);

    // "Title (shortcut)": the shortcut as currently stored for the name, "None" when it was removed.
    static QString toolTip(const QString& title, const QString& shortcutName);
    // The 18-point icons of the bars (rendered at twice that): a named icon and a tool's icon.
    static QImage namedIcon(const QString& name);
    static QImage toolIcon(AnnotationTool tool);

    // Shown at the upload button when an upload cannot start yet (for example before sign-in).
    void showUploadRequirement(const QString& title, const QString& message, const QString& actionTitle,
                               std::function<void()> action);
    // The upload button's secondary action: choose the visibility of this one upload.
    void showUploadOptions();

    PopoverWindow* uploadRequirementPopover() const;
    PopoverWindow* uploadVisibilityPopover() const;

    // The button actions.
    void toolClicked(CaptureToolbarButton* sender);
    void undoClicked();
    void redoClicked();
    void aiActionsClicked();
    void editClicked();
    void saveClicked();
    void uploadClicked();
    void copyClicked();
    void cancelClicked();
    void doneClicked();

private:
    void buildContent();
    CaptureToolbarButton* addButton(const QImage& icon, const QString& title, const QString& shortcutName,
                                    void (CaptureToolbarView::*action)(), const QColor& tint = {});
    QWidget* makeSeparator();

    AnnotationTool activeTool_ = AnnotationTool::select;
    QMap<AnnotationTool, CaptureToolbarButton*> toolButtons_;
    QList<CaptureToolbarButton*> allButtons_;
    std::unique_ptr<CloudShareRequirementPopover> uploadRequirement_;
    std::unique_ptr<CloudUploadVisibilityPopover> uploadVisibility_;
    CaptureGlassSurfaceView* glassSurface_;
    CaptureToolbarButton* editButton_ = nullptr;
    CaptureToolbarButton* aiActionButton_ = nullptr;
    CaptureToolbarButton* uploadButton_ = nullptr;
    class QHBoxLayout* row_ = nullptr;
    int fullWidth_ = 0;
    bool compact_ = false;
};
