// Tools, styles, history, the annotation clipboard and the outputs of the capture overlay.
#include "capture/overlay/CaptureOverlayView.h"

#include "ai/actions/AIActionRailView.h"
#include "annotation/AnnotationStyleChange.h"
#include "annotation/AnnotationToolTraits.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureSoundManager.h"
#include "cloud/CloudAuthManager.h"
#include "platform/TraceLog.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QThread>

// Keeps the editor, the two bars and the picture in step, and sends the capture out. Changes to
// tool, history or pasted items go to editor_ first, then to the properties bar, the chrome layout
// and a repaint. Each output commits open text, settles the target and ends in deliver, which
// copies the canvas into a selection and calls onCapture. The commit has to precede deliver, or
// text being typed would be missing from that copy. The callbacks may delete the view, so no
// member is touched after them.
void CaptureOverlayView::selectTool(AnnotationTool tool) {
    // Open text is committed while the old tool is still set, before anything below switches to
    // the new one.
    if (editor_.activeTextField())
        editor_.commitTextEditing(false);
    editor_.setTool(tool);
    toolbarView_->setActiveTool(tool);
    toolbarView_->updateToolSelection();
    // With nothing selected, the bar shows the editor's own values for the new tool. With an item
    // selected, syncPropertiesBar below fills the bar from that item instead.
    if (!editor_.canvas().selectedItem() && tool != AnnotationTool::select) {
        const AnnotationStyle& style = editor_.style();
        const AnnotationToolSetting setting = AnnotationToolTraits::of(tool).setting;
        if (setting == AnnotationToolSetting::fontSize)
            propertiesBarView_->setSelectedFontSize(style.fontSize);
        else if (setting == AnnotationToolSetting::opacity)
            propertiesBarView_->setSelectedOpacity(editor_.opacity().value_or(1));
        else
            propertiesBarView_->setSelectedStrokeWidth(style.strokeWidth);
        propertiesBarView_->setSelectedColor(style.color);
        propertiesBarView_->refreshColorSelection();
    }
    syncPropertiesBar(editor_.canvas().selectedItem());
    layoutChrome();
    redisplay();
}

// Without an item the bar describes the current tool.
void CaptureOverlayView::syncPropertiesBar(const std::optional<AnnotationItem>& item) {
    editor_.takeOpacityFrom(item);
    propertiesBarView_->configure(item, editor_.tool(), editor_.style(), editor_.nextCounterValue());
    // Comes after configure, which is not handed the editor's opacity. With no opacity set, the
    // bar shows 1.
    if (!item && AnnotationToolTraits::of(editor_.tool()).setting == AnnotationToolSetting::opacity)
        propertiesBarView_->setSelectedOpacity(editor_.opacity().value_or(1));
}

void CaptureOverlayView::applyStyleChange(const AnnotationStyleChange& change) {
    editor_.applyStyleChange(change);
}

void CaptureOverlayView::applyCanvasHistory(HistoryStep step) {
    editor_.applyHistory(step);
    // The selected item is read again after the step, because undo or redo may have changed or
    // removed it.
    syncPropertiesBar(editor_.canvas().selectedItem());
    layoutChrome();
    redisplay();
}

// One command with three outcomes: nothing while text is being edited, a copy of the selected
// annotation if there is one, and otherwise the whole capture is finished as a copy.
void CaptureOverlayView::copyAction() {
    if (editor_.activeTextField())
        return;
    if (editor_.copySelectedItem())
        return;
    finishCapture(CaptureOutputMode::copy());
}

void CaptureOverlayView::pasteAnnotation() {
    if (editor_.activeTextField())
        return;
    const std::optional<AnnotationItem> item = editor_.paste();
    if (!item)
        return;
    syncPropertiesBar(item);
    layoutChrome();
    redisplay();
}

std::optional<CaptureOverlayView::CaptureTarget> CaptureOverlayView::captureTarget() const {
    return region_.target();
}

void CaptureOverlayView::deliver(const CaptureTarget& target, const CaptureOutputMode& mode) {
    if (!onCapture)
        return;
    CaptureOverlaySelection selection;
    selection.rect = target.rect;
    selection.window = target.window;
    selection.canvas = editor_.canvas();
    selection.style = editor_.style();
    selection.tool = editor_.tool();
    selection.mode = mode;
    // The callback closes the overlay, which may delete this view: nothing is touched afterwards.
    const auto callback = onCapture;
    // Calls a local copy, because destroying the view also destroys its onCapture member, and a
    // function object must not vanish while it runs.
    callback(selection);
}

void CaptureOverlayView::triggerAction(const AIAction& action) {
    debugTrace(QStringLiteral("[Glintframe] triggerAction name=%1").arg(action.name));
    // A second action during the flash is dropped, so one flash leads to one delivery.
    if (isFlashing_)
        return;
    if (editor_.activeTextField())
        commitTextEditing(false);
    const std::optional<CaptureTarget> target = captureTarget();
    if (!target)
        return;
    CaptureSoundManager::playCaptureSound();
    // Blocks keys, presses, drags and releases until the animation has finished. It is set only
    // after the target is known, since no early return below would clear it.
    isFlashing_ = true;
    layoutChrome();

    // The flash is a child of the view and goes away with it. It lets the mouse through, and it
    // owns both the effect and the animation, so deleting it frees all three.
    auto* flash = new QWidget(this);
    flash->setAttribute(Qt::WA_TransparentForMouseEvents);
    flash->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 166); border-radius: 2px;"));
    flash->setGeometry(toWidget(target->rect).toRect());
    auto* effect = new QGraphicsOpacityEffect(flash);
    effect->setOpacity(1);
    flash->setGraphicsEffect(effect);
    flash->show();
    flash->raise();
    auto* fade = new QPropertyAnimation(effect, "opacity", flash);
    fade->setDuration(90);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<CaptureOverlayView> weakSelf(this);
    // The rectangle and window are fixed when the action starts; the canvas is copied only in
    // deliver, once the flash is over.
    const CaptureTarget captured = *target;
    connect(fade, &QPropertyAnimation::finished, flash, [weakSelf, flash, captured, action] {
        debugTrace(QStringLiteral("[Glintframe] flash completion"));
        if (!weakSelf) {
            debugTrace(QStringLiteral("[Glintframe] flash completion: self nil"));
            return;
        }
        // Deletion is deferred because the animation, a child of flash, is still emitting the
        // signal that runs this code.
        flash->deleteLater();
        // Cleared before deliver, since the view may no longer exist when that returns.
        weakSelf->isFlashing_ = false;
        debugTrace(QStringLiteral("[Glintframe] calling onCapture"));
        weakSelf->deliver(captured, CaptureOutputMode::ai(action));
    });
    fade->start();
}

// Looks for the target before it commits text, so without a target the text field stays open.
void CaptureOverlayView::openInChat() {
    const std::optional<CaptureTarget> target = captureTarget();
    if (!target)
        return;
    // Text still being typed is part of what the user sees, so it goes along like for every output.
    if (editor_.activeTextField())
        commitTextEditing(false);
    deliver(*target, CaptureOutputMode::chat());
}

void CaptureOverlayView::finishCapture(const CaptureOutputMode& mode) {
    // The text is committed first, so it is kept on the canvas even when there turns out to be no
    // target.
    if (editor_.activeTextField())
        commitTextEditing(false);
    const std::optional<CaptureTarget> target = captureTarget();
    if (!target)
        return;
    deliver(*target, mode);
}

void CaptureOverlayView::upload(std::optional<CloudShareVisibility> visibility) {
    if (editor_.activeTextField())
        commitTextEditing(false);
    const std::optional<CaptureTarget> target = captureTarget();
    if (!target)
        return;
    // An unmet requirement is shown at the toolbar and nothing is delivered, so the overlay stays
    // open with its annotations. The guarded pointer covers a button pressed after the view is
    // gone.
    if (const std::optional<CloudShareRequirement> requirement = CloudAuthManager::uploadRequirement()) {
        QPointer<CaptureOverlayView> weakSelf(this);
        toolbarView_->showUploadRequirement(requirement->title, requirement->message, requirement->actionTitle,
                                            [weakSelf] {
                                                if (weakSelf)
                                                    weakSelf->closeAndOpenSettings(SettingsTab::account);
                                            });
        return;
    }
    deliver(*target, CaptureOutputMode::upload(visibility));
}

void CaptureOverlayView::closeAndOpenSettings(SettingsTab tab) {
    if (onCancel) {
        const auto callback = onCancel;
        callback();
    }
    // Goes through the shared engine and uses no member, because the callback above may have
    // deleted this view.
    CaptureEngine::shared().requestSettings(tab);
}

// Without an onCancel callback this does nothing.
void CaptureOverlayView::cancel() {
    if (onCancel) {
        const auto callback = onCancel;
        callback();
    }
}
