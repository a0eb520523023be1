#include "capture/engine/CaptureEngine.h"

#include "ai/actions/AIActionLastRun.h"
#include "annotation/AnnotationColorPreferences.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "capture/engine/CaptureGeometry.h"
#include "capture/engine/CaptureOutputDispatcher.h"
#include "capture/engine/CaptureOverlayResult.h"
#include "capture/engine/DisplayCapture.h"
#include "capture/engine/IntelligentCaptureResult.h"
#include "capture/engine/ScreenCaptureAccess.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureHistoryRecorder.h"
#include "capture/output/CaptureSoundManager.h"
#include "core/OnboardingProgress.h"
#include "history/CaptureSession.h"
#include "platform/BackgroundThread.h"
#include "platform/Clock.h"
#include "platform/ImageCodec.h"
#include "platform/ScreenGrabber.h"
#include "platform/TraceLog.h"
#include "platform/WindowList.h"
#include "ui/ActionStatusHUD.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrent>
#include <chrono>
#include <memory>
#include <qcorofuture.h>

QString rawValue(CaptureSelectionMode mode) {
    switch (mode) {
    case CaptureSelectionMode::smart:
        return QStringLiteral("smart");
    case CaptureSelectionMode::window:
        return QStringLiteral("window");
    case CaptureSelectionMode::area:
        return QStringLiteral("area");
    case CaptureSelectionMode::fullScreen:
        return QStringLiteral("fullScreen");
    }
    return {};
}

namespace {
// The output request of a selection: its pixels from the screen's still (or a fresh grab, or the
// clicked window) at the screen's scale; no image when none could be produced.
CaptureOutputRequest selectionRequest(const std::optional<CaptureFrame>& frame, QScreen* qscreen,
                                      const std::optional<DetectedWindow>& window, const QRectF& rect) {
    ScreenDescription screen;
    for (const ScreenDescription& s : ScreenGrabber::screens())
        if (qscreen && s.name == qscreen->name())
            screen = s;
    CaptureOutputRequest request;
    if (const std::optional<DisplayCapture::SelectionImage> selected =
            DisplayCapture::captureSelectionImage(frame, screen, window, rect)) {
        request.image = selected->image;
        request.scale = selected->scale;
    }
    request.rect = rect;
    request.screen = qscreen;
    return request;
}
} // namespace

CaptureEngine& CaptureEngine::shared() {
    static CaptureEngine* engine = new CaptureEngine;
    return *engine;
}

CaptureEngine::CaptureEngine() {
    configureStatusHUD();
}

void CaptureEngine::configureStatusHUD() {
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    QPointer<CaptureEngine> self(this);
    // Inspect shows the answer of the last AI action.
    hud.onInspect = [] { AIActionLastRun::shared().showResult(); };
    hud.onOpenSettings = [self] {
        if (self)
            self->requestSettings(SettingsTab::providers);
    };
    // Discard stops only the output whose progress the pill was showing: on a finished state ("Screenshot
    // saved", a link, an error) it merely closes the pill, so the next capture's output carries on.
    hud.onDiscard = [self] {
        if (self && self->hudShowsOutputProgress())
            self->discardActiveCapture();
    };
}

AnnotationStyle CaptureEngine::defaultAnnotationStyle() {
    AnnotationStyle style = AnnotationStyle::makeDefault(AnnotationColorPreferences::initialColor());
    style.mosaicStrokeWidth = 2;
    return style;
}

const HistoryStore* CaptureEngine::historyStore() const {
    return CaptureDelivery::shared().historyStore();
}

QString CaptureEngine::captureType(CaptureSelectionMode mode) {
    switch (mode) {
    case CaptureSelectionMode::smart:
        return QStringLiteral("region");
    case CaptureSelectionMode::window:
        return QStringLiteral("window");
    case CaptureSelectionMode::area:
        return QStringLiteral("area");
    case CaptureSelectionMode::fullScreen:
        return QStringLiteral("full_screen");
    }
    return {};
}

std::optional<QRect> CaptureEngine::pixelCropRect(const QImage& still, const QRectF& rect, const QSizeF& logicalSize) {
    return CaptureGeometry::pixelCropRect(still.size(), rect, logicalSize);
}

void CaptureEngine::startCapture(CaptureSelectionMode mode) {
    start(CaptureKind::selection, captureType(mode), mode);
}

void CaptureEngine::startIntelligentCapture() {
    start(CaptureKind::intelligent, QStringLiteral("intelligent"), std::nullopt);
}

void CaptureEngine::startScrollingCapture() {
    start(CaptureKind::scrolling, QStringLiteral("scrolling"), std::nullopt);
}

void CaptureEngine::openImageInEditor(const QImage& image) {
    debugTrace(
        QStringLiteral("[Glintframe] open in editor requested size=%1x%2").arg(image.width()).arg(image.height()));
    if (image.isNull()) {
        QApplication::beep();
        return;
    }
    // Encoding the image and writing its history copy take a while for a large image (and wait for a
    // locked database): they run off the UI thread, and the editor opens once the session exists.
    [[maybe_unused]] QCoro::Task<> task = recordThenOpenInEditor(image);
}

namespace {
// The editor's form of a capture, made on the pool: converting a stitched page or a large screen on
// the UI thread would hold the windows for as long as it takes.
QFuture<QImage> inDrawingForm(QImage image) {
    return QtConcurrent::run(&BackgroundThread::pool(),
                             [image = std::move(image)]() mutable { return ImageCodec::drawingForm(std::move(image)); });
}
} // namespace

QCoro::Task<> CaptureEngine::recordThenOpenInEditor(QImage image) {
    const double scale = std::max(1.0, image.devicePixelRatio());
    const CaptureOutputMode mode = CaptureOutputMode::edit();
    const std::optional<QByteArray> noBytes;
    CaptureEditorHandOff handOff;
    handOff.historySessionID = co_await CaptureDelivery::shared().recordInHistory(image, mode, noBytes, scale);
    QFuture<QImage> formed = inDrawingForm(std::move(image));
    handOff.image = co_await formed;
    handOff.scale = scale;
    handOff.style = defaultAnnotationStyle();
    openInEditor(handOff);
}

void CaptureEngine::openHistorySessionInEditor(const CaptureSession& session) {
    // Reading a stored picture and making its drawing form take a while for a large one: both run on
    // the pool, and the editor opens once they are done.
    [](QPointer<CaptureEngine> self, CaptureSession session) -> QCoro::Task<> {
        QFuture<QImage> read = QtConcurrent::run(&BackgroundThread::pool(), [session] {
            for (const std::optional<QString>& path :
                 {std::optional<QString>(session.imagePath), session.exportedPath}) {
                if (!path || path->isEmpty() || !QFileInfo(*path).isFile())
                    continue;
                // The first file that exists decides, as in the history list.
                QImage decoded = ImageCodec::decodeFile(*path);
                return decoded.isNull() ? decoded : ImageCodec::drawingForm(std::move(decoded));
            }
            return QImage();
        });
        const QImage image = co_await read;
        if (!self)
            co_return;
        if (image.isNull()) {
            debugTrace(QStringLiteral("[Glintframe] history session has no readable image"));
            QApplication::beep();
            co_return;
        }
        CaptureEditorHandOff handOff;
        handOff.image = image;
        handOff.scale = session.scale > 0 ? session.scale : 1.0;
        handOff.historySessionID = session.id;
        handOff.style = defaultAnnotationStyle();
        self->openInEditor(handOff);
    }(QPointer<CaptureEngine>(this), session);
}

QList<QObject*> CaptureEngine::editorWindows() const {
    QList<QObject*> open;
    for (const QPointer<QObject>& editor : editorWindows_)
        if (editor)
            open.append(editor.data());
    return open;
}

bool CaptureEngine::updateHistorySession(const QString& sessionID, const QImage& image,
                                         const std::optional<QString>& exportedPath,
                                         const std::optional<ScreenshotOutputOptions>& options,
                                         const std::optional<QByteArray>& bytes, double scale) {
    return CaptureHistoryRecorder::updateHistorySession(historyStore(), sessionID, image, exportedPath, options, bytes,
                                                        scale);
}

bool CaptureEngine::isBusy(CaptureKind kind) const {
    // A scrolling capture may start while only the intelligent overlay is open; everything else waits
    // for the capture in progress. The output of a confirmed capture never blocks a new one.
    const bool intelligentBlocks = kind != CaptureKind::scrolling;
    return overlay_ || (intelligentBlocks && intelligentOverlay_) || preparationTask_.isActive() || scrollingOverlay_ ||
           scrollingSession_ || scrollingPreparationTask_.isActive();
}

std::optional<OriginatingApplication> CaptureEngine::frontmostApplication() const {
    const std::optional<ActiveWindow> active = WindowList::shared().activeWindow();
    if (!active || (active->pid != 0 && active->pid == QCoreApplication::applicationPid()))
        return std::nullopt;
    return OriginatingApplication{active->windowId, active->pid, active->ownerName};
}

bool CaptureEngine::ensureScreenRecordingPermission() {
    if (permissionCheckForTesting_)
        return permissionCheckForTesting_();
    return ScreenCaptureAccess::ensureGranted();
}

void CaptureEngine::start(CaptureKind kind, const QString& type, std::optional<CaptureSelectionMode> mode) {
    if (isBusy(kind))
        return;
    const std::optional<OriginatingApplication> originating = frontmostApplication();
    if (!ensureScreenRecordingPermission()) {
        ScreenCaptureAccess::track(QStringLiteral("capture blocked"),
                                   {{QStringLiteral("capture_type"), type},
                                    {QStringLiteral("reason"), QStringLiteral("screen_capture_permission")}});
        return;
    }
    ScreenCaptureAccess::track(QStringLiteral("capture started"), {{QStringLiteral("capture_type"), type}});
    debugTrace(QStringLiteral("[Glintframe] capture started type=%1").arg(type));
    TaskHandle& field = kind == CaptureKind::scrolling ? scrollingPreparationTask_ : preparationTask_;
    field.start(
        [this, kind, mode, originating](CancellationToken token) { return prepare(kind, mode, originating, token); });
}

QCoro::Task<> CaptureEngine::prepare(CaptureKind kind, std::optional<CaptureSelectionMode> mode,
                                     std::optional<OriginatingApplication> originating, CancellationToken token) {
    QPointer<CaptureEngine> self(this);
    // The entry point returns at once; the work starts on the next turn of the event loop.
    co_await NextTurn{};
    if (!self)
        co_return;
    // The windows' paint buffers and the stills' memory are made ready on workers first: used cold, a
    // screen's worth of fresh memory held the UI thread for 50–400 ms on a virtual machine.
    const QFuture<void> windowsReady =
        stageFactories().readyWindows ? stageFactories().readyWindows(kind) : QtFuture::makeReadyFuture();
    const QFuture<void> stillsReady = DisplayCapture::readyStillBuffers();
    co_await windowsReady;
    if (!self)
        co_return;
    co_await stillsReady;
    if (!self)
        co_return;
    const QList<CaptureFrame> frames = co_await DisplayCapture::captureDisplays(token);
    if (!self)
        co_return;
    TaskHandle& field = kind == CaptureKind::scrolling ? scrollingPreparationTask_ : preparationTask_;
    // Only this task's own field is cleared (which sets its token), and a newer preparation keeps its
    // place; whether this one was cancelled is read first.
    const bool cancelled = token.isCancelled();
    if (field.token() && *field.token() == token)
        field = TaskHandle();
    if (cancelled)
        co_return;
    presentFrames(kind, mode, frames, originating);
}

void CaptureEngine::presentFrames(CaptureKind kind, std::optional<CaptureSelectionMode> mode,
                                  const QList<CaptureFrame>& frames,
                                  const std::optional<OriginatingApplication>& originating) {
    lastOriginating_ = originating;
    const QString overlayName = kind == CaptureKind::selection     ? QStringLiteral("selection")
                                : kind == CaptureKind::intelligent ? QStringLiteral("intelligent")
                                                                   : QStringLiteral("scrolling");
    debugTrace(QStringLiteral("[Glintframe] overlay opens kind=%1 mode=%2 frames=%3 origin=%4")
                   .arg(overlayName, mode ? rawValue(*mode) : QStringLiteral("-"))
                   .arg(frames.size())
                   .arg(originating ? originating->name : QStringLiteral("none")));
    // Window titles can name private documents, so the trace keeps owners and bounds only.
    for (const CaptureFrame& f : frames) {
        QStringList windows;
        for (const DetectedWindow& w : f.detectedWindows) {
            const QRectF b = w.localBounds;
            windows.append(QStringLiteral("%1@%2,%3 %4x%5")
                               .arg(w.ownerName.isEmpty() ? QStringLiteral("?") : w.ownerName)
                               .arg(b.x())
                               .arg(b.y())
                               .arg(b.width())
                               .arg(b.height()));
        }
        debugTrace(QStringLiteral("[Glintframe] still display=%1 pixels=%2x%3 points=%4x%5 windows=%6 [%7]")
                       .arg(f.displayID)
                       .arg(f.image.width())
                       .arg(f.image.height())
                       .arg(f.logicalSize.width())
                       .arg(f.logicalSize.height())
                       .arg(f.detectedWindows.size())
                       .arg(windows.join(QStringLiteral("; "))));
    }
    Q_EMIT framesCaptured(kind, frames);
    switch (kind) {
    case CaptureKind::selection:
        if (mode) {
            lastCaptureType_ = captureType(*mode);
            openSelectionOverlay(*mode, frames);
        }
        break;
    case CaptureKind::intelligent:
        presentIntelligentOverlay(frames, originating);
        break;
    case CaptureKind::scrolling:
        presentScrollingOverlay(frames, originating);
        break;
    }
}

CaptureStageFactories& CaptureEngine::stageFactories() {
    static CaptureStageFactories factories;
    return factories;
}

void CaptureEngine::setStageFactories(CaptureStageFactories factories) {
    stageFactories() = std::move(factories);
}

void CaptureEngine::requestSettings(SettingsTab tab) {
    Q_EMIT settingsRequested(tab);
}

std::function<void()> CaptureEngine::stageCloser(QPointer<QObject> CaptureEngine::*field,
                                                 std::shared_ptr<QPointer<QObject>> holder) {
    QPointer<CaptureEngine> self(this);
    return [self, field, holder] {
        // A stage tells the engine it closed before its result arrives, so the busy guard is clear
        // when the output starts.
        if (self && (self.data()->*field).data() == holder->data())
            self.data()->*field = nullptr;
        if (*holder)
            (*holder)->deleteLater();
    };
}

bool CaptureEngine::openStage(QPointer<QObject> CaptureEngine::*field, const std::shared_ptr<QPointer<QObject>>& holder,
                              const CaptureStage& stage) {
    if (!stage.object)
        return false;
    *holder = stage.object;
    // Registered before it shows, so a stage that closes at once never leaves a stale entry.
    this->*field = stage.object;
    if (stage.show)
        stage.show();
    return true;
}

void CaptureEngine::openSelectionOverlay(CaptureSelectionMode mode, const QList<CaptureFrame>& frames) {
    const auto& factory = stageFactories().selection;
    if (!factory) {
        debugTrace(QStringLiteral("[Glintframe] no selection overlay in this build"));
        return;
    }
    QPointer<CaptureEngine> self(this);
    auto holder = std::make_shared<QPointer<QObject>>();
    auto onCapture = [self](const CaptureOverlayResult& result) {
        if (self)
            self->handleOverlayCapture(result);
    };
    if (openStage(&CaptureEngine::overlay_, holder,
                  factory(frames, mode, stageCloser(&CaptureEngine::overlay_, holder), onCapture, this)))
        Q_EMIT overlayOpened(CaptureKind::selection);
}

void CaptureEngine::presentIntelligentOverlay(const QList<CaptureFrame>& frames,
                                              const std::optional<OriginatingApplication>& originating) {
    const auto& factory = stageFactories().intelligent;
    if (!factory) {
        debugTrace(QStringLiteral("[Glintframe] no intelligent overlay in this build"));
        return;
    }
    QPointer<CaptureEngine> self(this);
    auto holder = std::make_shared<QPointer<QObject>>();
    auto onCapture = [self, originating](const IntelligentCaptureResult& result) {
        if (self)
            self->handleIntelligentCapture(result, originating);
    };
    if (openStage(
            &CaptureEngine::intelligentOverlay_, holder,
            factory(frames, originating, stageCloser(&CaptureEngine::intelligentOverlay_, holder), onCapture, this)))
        Q_EMIT overlayOpened(CaptureKind::intelligent);
}

void CaptureEngine::presentScrollingOverlay(const QList<CaptureFrame>& frames,
                                            const std::optional<OriginatingApplication>& originating) {
    const auto& factory = stageFactories().scrollingPicker;
    if (!factory) {
        debugTrace(QStringLiteral("[Glintframe] no scrolling picker in this build"));
        return;
    }
    QPointer<CaptureEngine> self(this);
    auto holder = std::make_shared<QPointer<QObject>>();
    auto onStart = [self, originating](QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode) {
        if (self)
            self->startScrollingSession(screen, rect, mode, originating);
    };
    if (openStage(&CaptureEngine::scrollingOverlay_, holder,
                  factory(frames, stageCloser(&CaptureEngine::scrollingOverlay_, holder), onStart, this)))
        Q_EMIT overlayOpened(CaptureKind::scrolling);
}

void CaptureEngine::handleOverlayCapture(const CaptureOverlayResult& result) {
    const QRectF rect = result.selection.rect;
    std::optional<QRect> crop;
    if (result.frame)
        crop = pixelCropRect(result.frame->image, rect, result.frame->logicalSize);
    const QRect pixels = crop.value_or(QRect());
    debugTrace(
        QStringLiteral("[Glintframe] engine onCapture mode=%1 rect=%2,%3 %4x%5 crop=%6,%7 %8x%9 window=%10 "
                       "annotations=%11")
            .arg(result.selection.mode.description())
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height())
            .arg(pixels.x())
            .arg(pixels.y())
            .arg(pixels.width())
            .arg(pixels.height())
            .arg(result.selection.window ? QString::number(result.selection.window->windowID) : QStringLiteral("none"))
            .arg(result.selection.canvas.items.size()));
    Q_EMIT selectionConfirmed(result.selection.mode.description(), pixels);

    CaptureOutputRequest request = selectionRequest(result.frame, result.screen, result.selection.window, rect);
    request.canvas = result.selection.canvas;
    request.captureType = lastCaptureType_;
    request.originatingApplication = lastOriginating_;
    // An AI action played the sound with its flash on the overlay; every other output plays it once it
    // has succeeded.
    request.captureSoundPlayed = result.selection.mode.kind == CaptureOutputMode::Kind::ai;
    dispatchOutput(request, result.selection.mode, result.selection.style, result.selection.tool);
}

void CaptureEngine::handleIntelligentCapture(const IntelligentCaptureResult& result,
                                             const std::optional<OriginatingApplication>& originating) {
    // The overlay's own onClose has already dropped it from the busy guard.
    CaptureOutputRequest request = selectionRequest(result.frame, result.screen, result.window, result.rect);
    request.canvas = AnnotationCanvas();
    request.captureType = QStringLiteral("intelligent");
    request.originatingApplication = originating;
    dispatchOutput(request, result.mode, defaultAnnotationStyle(), AnnotationTool::select);
}

void CaptureEngine::dispatchOutput(const CaptureOutputRequest& request, const CaptureOutputMode& mode,
                                   const AnnotationStyle& style, AnnotationTool tool) {
    // The overlay has closed: a copy or a save gives the focus back now, not once its file is written.
    const bool returnsFocus = mode.kind == CaptureOutputMode::Kind::copy || mode.kind == CaptureOutputMode::Kind::save;
    CaptureOutputDispatcher::reactivateApplicationIfNeeded(returnsFocus, request.originatingApplication);
    CaptureOutputRequest styled = request;
    styled.style = style;
    styled.tool = tool;
    OutputHandler handler =
        outputHandlerForTesting_ ? outputHandlerForTesting_ : OutputHandler(&CaptureOutputDispatcher::handleCapture);
    auto body = [handler, styled, mode](CancellationToken token) { return handler(styled, mode, token); };
    if (mode.isStoppable()) {
        startActiveCapture(body);
        return;
    }
    // A newer capture still stops a running AI answer or upload, but never a copy or a save.
    stopActiveCaptureForNewerOne();
    startFinishingOutput(body);
}

void CaptureEngine::startScrollingSession(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode startMode,
                                          const std::optional<OriginatingApplication>& originating) {
    scrollingOverlay_ = nullptr;
    // The content to scroll belongs to the application that had the focus before the picker.
    CaptureOutputDispatcher::reactivateApplicationIfNeeded(true, originating);
    const auto& factory = stageFactories().scrollingSession;
    if (!factory) {
        debugTrace(QStringLiteral("[Glintframe] no scrolling session in this build"));
        return;
    }
    QPointer<CaptureEngine> self(this);
    QPointer<QScreen> target(screen);
    auto holder = std::make_shared<QPointer<QObject>>();
    auto onOpenEditor = [self, target, originating](const QImage& image, double scale) {
        if (self)
            self->finishScrollingCapture(image, target, originating, scale);
    };
    openStage(
        &CaptureEngine::scrollingSession_, holder,
        factory(screen, rect, startMode, stageCloser(&CaptureEngine::scrollingSession_, holder), onOpenEditor, this));
}

void CaptureEngine::finishScrollingCapture(const QImage& image, QScreen* screen,
                                           const std::optional<OriginatingApplication>& originating, double scale) {
    ScreenCaptureAccess::track(QStringLiteral("capture completed"),
                               {{QStringLiteral("capture_type"), QStringLiteral("scrolling")},
                                {QStringLiteral("capture_mode"), QStringLiteral("edit")}});
    if (OnboardingProgress::recordMilestone(OnboardingMilestone::firstCapture))
        ScreenCaptureAccess::track(QStringLiteral("onboarding milestone reached"),
                                   {{QStringLiteral("milestone"), QStringLiteral("first_capture")}});
    const double s = scale > 0 ? scale : 1.0;
    // A stitched page is large: encoding it and writing its history copy run off the UI thread (and
    // open the history first when nothing has yet), then the editor opens.
    [](QPointer<CaptureEngine> self, QImage image, QPointer<QScreen> screen,
       std::optional<OriginatingApplication> originating, double s) -> QCoro::Task<> {
        const CaptureOutputMode mode = CaptureOutputMode::edit();
        const std::optional<QByteArray> noBytes;
        const std::optional<QString> sessionID =
            co_await CaptureDelivery::shared().recordInHistory(image, mode, noBytes, s);
        if (!self)
            co_return;
        CaptureEditorHandOff handOff;
        QFuture<QImage> formed = inDrawingForm(std::move(image));
        handOff.image = co_await formed;
        if (!self)
            co_return;
        handOff.scale = s;
        handOff.historySessionID = sessionID;
        handOff.targetScreen = screen;
        handOff.style = defaultAnnotationStyle();
        handOff.initialTool = AnnotationTool::select;
        handOff.reactivatedApplication = originating;
        self->openInEditor(handOff);
    }(QPointer<CaptureEngine>(this), image, screen, originating, s);
}

void CaptureEngine::openInEditor(const CaptureEditorHandOff& handOff) {
    debugTrace(QStringLiteral("[Glintframe] editor hand-off size=%1x%2 scale=%3 session=%4 items=%5")
                   .arg(handOff.image.width())
                   .arg(handOff.image.height())
                   .arg(handOff.scale)
                   .arg(handOff.historySessionID.value_or(QStringLiteral("none")))
                   .arg(handOff.canvas.items.size()));
    Q_EMIT editorHandOffRequested(handOff);
    const auto& factory = stageFactories().editor;
    if (!factory || handOff.image.isNull())
        return;
    QPointer<CaptureEngine> self(this);
    auto editorHolder = std::make_shared<QPointer<QObject>>();
    const std::optional<OriginatingApplication> reactivated = handOff.reactivatedApplication;
    QObject* editor = factory(
        handOff,
        [self, editorHolder, reactivated] {
            if (self)
                self->handleEditorClosed(editorHolder->data(), reactivated);
        },
        this);
    if (!editor)
        return;
    *editorHolder = editor;
    editorWindows_.append(editor);
}

void CaptureEngine::handleEditorClosed(QObject* editor, const std::optional<OriginatingApplication>& reactivated) {
    editorWindows_.removeAll(QPointer<QObject>(editor));
    editorWindows_.removeAll(QPointer<QObject>());
    if (editor)
        editor->deleteLater();
    // The focus goes back only when nothing else of ours is on screen: the user may be working in
    // another of our windows (a second editor, Home, Settings). Checked once the closing window is gone.
    QTimer::singleShot(0, this, [reactivated] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowType() == Qt::Window)
                return;
        }
        CaptureOutputDispatcher::reactivateApplicationIfNeeded(true, reactivated);
    });
}

void CaptureEngine::stopActiveCaptureForNewerOne() {
    if (!hasActiveCapture())
        return;
    // The pill must not go on spinning for an output that will never finish.
    if (hudShowsOutputProgress())
        ActionStatusHUD::shared().dismiss();
    discardActiveCapture();
}

void CaptureEngine::startActiveCapture(std::function<QCoro::Task<>(CancellationToken)> body) {
    stopActiveCaptureForNewerOne();
    const QUuid id = QUuid::createUuid();
    activeCaptureID_ = id;
    // The coroutine takes everything by value: a capturing coroutine lambda would lose its captures
    // once the lambda object is gone.
    activeCaptureTask_.start(
        [this, id, body = std::move(body)](CancellationToken token) { return runActiveCapture(id, body, token); });
}

QCoro::Task<> CaptureEngine::runActiveCapture(QUuid id, std::function<QCoro::Task<>(CancellationToken)> body,
                                              CancellationToken token) {
    QPointer<CaptureEngine> self(this);
    co_await body(token);
    if (!self)
        co_return;
    // A newer capture has replaced this one when the id differs: its task and id stay.
    if (activeCaptureID_ == id) {
        activeCaptureTask_ = TaskHandle();
        activeCaptureID_.reset();
    }
}

void CaptureEngine::startFinishingOutput(std::function<QCoro::Task<>(CancellationToken)> body) {
    ++finishingOutputs_;
    [[maybe_unused]] QCoro::Task<> task = runFinishingOutput(std::move(body));
}

QCoro::Task<> CaptureEngine::runFinishingOutput(std::function<QCoro::Task<>(CancellationToken)> body) {
    QPointer<CaptureEngine> self(this);
    // Nobody cancels this token: the output ends on its own, with its result or its error shown.
    const CancellationToken token;
    co_await body(token);
    if (!self)
        co_return;
    if (--finishingOutputs_ == 0)
        Q_EMIT finishingOutputsDone();
}

bool CaptureEngine::hudShowsOutputProgress() const {
    const std::optional<HUDState> state = ActionStatusHUD::shared().currentState();
    if (!state)
        return false;
    using K = HUDState::Kind;
    return state->kind == K::analyzing || state->kind == K::extractingText || state->kind == K::uploading ||
           state->kind == K::generating;
}

void CaptureEngine::discardActiveCapture() {
    activeCaptureTask_.cancel();
    activeCaptureTask_ = TaskHandle();
    activeCaptureID_.reset();
}
