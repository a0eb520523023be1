// Tools, styles, history, the annotation clipboard and the outputs of the capture overlay.
#include "capture/overlay/CaptureOverlayView.h"

#include "ai/actions/AIActionRailView.h"
#include "annotation/AnnotationClipboard.h"
#include "annotation/AnnotationColorPreferences.h"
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

namespace {

bool isMosaic(const std::optional<AnnotationItem>& item) {
    return item && item->geometry.kind() == AnnotationGeometry::Kind::mosaic;
}

double fontSizeForStrokeWidth(double w) {
    if (w == 2)
        return 14;
    if (w == 6)
        return 24;
    if (w == 10)
        return 32;
    return 18;
}

double strokeWidthForFontSize(double f) {
    if (f == 14)
        return 2;
    if (f == 24)
        return 6;
    if (f == 32)
        return 10;
    return 4;
}

} // namespace

void CaptureOverlayView::selectTool(AnnotationTool tool) {
    if (activeTextField_)
        commitTextEditing(false);
    activeTool_ = tool;
    const AnnotationToolSetting setting = AnnotationToolTraits::of(tool).setting;
    if (setting == AnnotationToolSetting::opacity)
        opacity_ = 1.0;
    else
        opacity_.reset();
    toolbarView_->setActiveTool(tool);
    toolbarView_->updateToolSelection();
    if (!canvas_.selectedItem() && tool != AnnotationTool::select) {
        if (setting == AnnotationToolSetting::fontSize)
            propertiesBarView_->setSelectedFontSize(style_.fontSize);
        else if (setting == AnnotationToolSetting::opacity)
            propertiesBarView_->setSelectedOpacity(opacity_.value_or(1));
        else
            propertiesBarView_->setSelectedStrokeWidth(style_.strokeWidth);
        propertiesBarView_->setSelectedColor(style_.color);
        propertiesBarView_->refreshColorSelection();
    }
    syncPropertiesBar(canvas_.selectedItem());
    layoutChrome();
    redisplay();
}

void CaptureOverlayView::syncPropertiesBar(const std::optional<AnnotationItem>& item) {
    if (item && item->geometry.kind() == AnnotationGeometry::Kind::filledRect)
        opacity_ = item->opacity;
    const int counterValue = counterSequence_.nextValueOverride ? *counterSequence_.nextValueOverride
                                                                : AnnotationCounterSequence::nextValue(canvas_.items);
    propertiesBarView_->configure(item, activeTool_, style_, counterValue);
    if (!item && AnnotationToolTraits::of(activeTool_).setting == AnnotationToolSetting::opacity)
        propertiesBarView_->setSelectedOpacity(opacity_.value_or(1));
}

void CaptureOverlayView::applyStyleChange(const AnnotationStyleChange& change) {
    const std::optional<AnnotationItem> selected = canvas_.selectedItem();
    const bool mosaicContext = selected
                                   ? isMosaic(selected)
                                   : AnnotationToolTraits::of(activeTool_).setting == AnnotationToolSetting::pixelSize;
    change.apply(style_, mosaicContext);
    switch (change.kind()) {
    case AnnotationStyleChange::Kind::strokeWidth:
        if (!mosaicContext)
            style_.fontSize = fontSizeForStrokeWidth(change.numberValue());
        break;
    case AnnotationStyleChange::Kind::opacity:
        opacity_ = change.numberValue();
        break;
    case AnnotationStyleChange::Kind::fontSize:
        style_.strokeWidth = strokeWidthForFontSize(change.numberValue());
        break;
    case AnnotationStyleChange::Kind::color:
        if (change.colorValue())
            AnnotationColorPreferences::rememberLastColor(*change.colorValue());
        break;
    default:
        break;
    }
    if (activeTextField_ && change.apply(*activeTextField_))
        takeTextOriginFromField();
    using K = AnnotationStyleChange::Kind;
    if (currentEditingItem_ &&
        (change.kind() == K::fontSize || change.kind() == K::color || change.kind() == K::textBackgroundColor ||
         change.kind() == K::textStrokeColor || change.kind() == K::textStrokeWidth)) {
        if (std::optional<AnnotationItem> changed = change.apply(*currentEditingItem_))
            currentEditingItem_ = changed;
    }
    if (selected) {
        if (std::optional<AnnotationItem> changed = change.apply(*selected)) {
            canvas_.updateItem(*changed);
            redisplay();
            return;
        }
    }
    if (change.kind() == K::counterValue) {
        const int value = std::max(change.integerValue(), 1);
        if (value == AnnotationCounterSequence::nextValue(canvas_.items))
            counterSequence_.nextValueOverride.reset();
        else
            counterSequence_.nextValueOverride = value;
    }
}

void CaptureOverlayView::applyCanvasHistory(HistoryStep step) {
    if (activeTextField_)
        commitTextEditing(false);
    if (step == HistoryStep::undo)
        canvas_.undo();
    else
        canvas_.redo();
    syncPropertiesBar(canvas_.selectedItem());
    layoutChrome();
    redisplay();
}

void CaptureOverlayView::copyAction() {
    if (activeTextField_)
        return;
    if (const std::optional<AnnotationItem> item = canvas_.selectedItem()) {
        annotationClipboardCopy(*item);
        return;
    }
    finishCapture(CaptureOutputMode::copy());
}

void CaptureOverlayView::pasteAnnotation() {
    if (activeTextField_)
        return;
    const std::optional<AnnotationItem> item = annotationClipboardPaste();
    if (!item)
        return;
    canvas_.add(*item);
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
    selection.canvas = canvas_;
    selection.style = style_;
    selection.tool = activeTool_;
    selection.mode = mode;
    // The callback closes the overlay, which may delete this view: nothing is touched afterwards.
    const auto callback = onCapture;
    callback(selection);
}

void CaptureOverlayView::triggerAction(const AIAction& action) {
    debugTrace(QStringLiteral("[Glintframe] triggerAction name=%1").arg(action.name));
    if (isFlashing_)
        return;
    if (activeTextField_)
        commitTextEditing(false);
    const std::optional<CaptureTarget> target = captureTarget();
    if (!target)
        return;
    CaptureSoundManager::playCaptureSound();
    isFlashing_ = true;
    layoutChrome();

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
    const CaptureTarget captured = *target;
    connect(fade, &QPropertyAnimation::finished, flash, [weakSelf, flash, captured, action] {
        debugTrace(QStringLiteral("[Glintframe] flash completion"));
        if (!weakSelf) {
            debugTrace(QStringLiteral("[Glintframe] flash completion: self nil"));
            return;
        }
        flash->deleteLater();
        weakSelf->isFlashing_ = false;
        debugTrace(QStringLiteral("[Glintframe] calling onCapture"));
        weakSelf->deliver(captured, CaptureOutputMode::ai(action));
    });
    fade->start();
}

void CaptureOverlayView::openInChat() {
    const std::optional<CaptureTarget> target = captureTarget();
    if (!target)
        return;
    // Text still being typed is part of what the user sees, so it goes along like for every output.
    if (activeTextField_)
        commitTextEditing(false);
    deliver(*target, CaptureOutputMode::chat());
}

void CaptureOverlayView::finishCapture(const CaptureOutputMode& mode) {
    if (activeTextField_)
        commitTextEditing(false);
    const std::optional<CaptureTarget> target = captureTarget();
    if (!target)
        return;
    deliver(*target, mode);
}

void CaptureOverlayView::upload(std::optional<CloudShareVisibility> visibility) {
    if (activeTextField_)
        commitTextEditing(false);
    const std::optional<CaptureTarget> target = captureTarget();
    if (!target)
        return;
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
    CaptureEngine::shared().requestSettings(tab);
}

void CaptureOverlayView::cancel() {
    if (onCancel) {
        const auto callback = onCancel;
        callback();
    }
}
