#pragma once

#include "ai/actions/ActionStore.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"
#include "capture/engine/CaptureFrame.h"
#include "capture/engine/CaptureStageFactories.h"
#include "capture/engine/ScrollingCaptureStartMode.h"
#include "core/SettingsTab.h"
#include "platform/TaskHandle.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HistoryStore;
class QScreen;
struct CaptureSession;
struct ScreenshotOutputOptions;
struct ActiveWindow;
struct CaptureEditorHandOff;
struct CaptureOutputMode;
struct CaptureOutputRequest;
struct CaptureOverlayResult;
struct IntelligentCaptureResult;

// The plain capture modes, in order.
enum class CaptureSelectionMode { smart, window, area, fullScreen };
QString rawValue(CaptureSelectionMode mode);

// The three kinds of capture run, each with its own busy rule and overlay.
enum class CaptureKind { selection, intelligent, scrolling };

// The application that had the focus when a capture started: given the focus back after the capture.
struct OriginatingApplication {
    uint32_t windowId = 0;
    qint64 pid = 0;
    QString name;
};

// The single capture coordinator, on the main thread. Every entry point returns at once: it refuses
// while another capture is being prepared, selected or scrolled, checks that the screen may be
// captured, records analytics and starts a preparation task that freezes every display with its
// windows. The task ends where the overlay of its kind opens.
class CaptureEngine : public QObject {
    Q_OBJECT
public:
    static CaptureEngine& shared();

    void startCapture(CaptureSelectionMode mode);
    void startIntelligentCapture();
    void startScrollingCapture();
    // An image from Home (dropped, pasted or opened): recorded as a new history session at its device
    // pixel ratio (at least 1) and opened in the editor.
    void openImageInEditor(const QImage& image);
    // A past capture: its image file, else its exported file. A missing or unreadable file beeps and
    // opens nothing. The file is read off the UI thread, and the editor opens once it is. The stored
    // image is not touched until the user finishes with a command.
    void openHistorySessionInEditor(const CaptureSession& session);
    // The editors that are open, oldest first; each leaves the list when its window closes.
    QList<QObject*> editorWindows() const;
    // Puts an edited output into a history session (see CaptureHistoryRecorder::updateHistorySession).
    bool updateHistorySession(const QString& sessionID, const QImage& image, const std::optional<QString>& exportedPath,
                              const std::optional<ScreenshotOutputOptions>& options,
                              const std::optional<QByteArray>& bytes, double scale);

    // The style of annotations on captures that start without one: width 4, pixelate 2, font 16, no
    // text background or outline, outline width 2, counters 15, in the colour new annotations start
    // with (the remembered last colour when that is on, else the default colour).
    static AnnotationStyle defaultAnnotationStyle();

    // True when the screen may be captured; otherwise the user has been told why (a modal alert).
    bool ensureScreenRecordingPermission();

    // The analytics value naming a capture: "region", "window", "area", "full_screen".
    static QString captureType(CaptureSelectionMode mode);

    // A selection in a display's points (bottom-left origin) as pixels of that display's still.
    static std::optional<QRect> pixelCropRect(const QImage& still, const QRectF& rect, const QSizeF& logicalSize);

    // The stages of the capture that is under way. The overlays and the scrolling session register
    // themselves here when they open and are dropped when they close; the busy guard looks at them.
    QObject* overlay() const { return overlay_; }
    QObject* intelligentOverlay() const { return intelligentOverlay_; }
    QObject* scrollingOverlay() const { return scrollingOverlay_; }
    QObject* scrollingSession() const { return scrollingSession_; }
    void setOverlay(QObject* overlay) { overlay_ = overlay; }
    void setIntelligentOverlay(QObject* overlay) { intelligentOverlay_ = overlay; }
    void setScrollingOverlay(QObject* overlay) { scrollingOverlay_ = overlay; }
    void setScrollingSession(QObject* session) { scrollingSession_ = session; }
    bool isPreparing() const { return preparationTask_.isActive(); }
    bool isPreparingScrolling() const { return scrollingPreparationTask_.isActive(); }

    // A long output the user can stop (an AI answer, an upload) runs as the one cancellable active
    // task; a newer capture or the status HUD's discard cancels it. `body` receives the task's token and
    // must end quietly once it is set.
    void startActiveCapture(std::function<QCoro::Task<>(CancellationToken)> body);
    void discardActiveCapture();
    bool hasActiveCapture() const { return activeCaptureID_.has_value(); }
    std::optional<QUuid> activeCaptureID() const { return activeCaptureID_; }
    // Every other output (copy, save, edit, chat) always runs to its end, whatever the user confirms
    // next: a newer capture only stops the active task above. The count lets quitting wait for them.
    void startFinishingOutput(std::function<QCoro::Task<>(CancellationToken)> body);
    int runningFinishingOutputs() const { return finishingOutputs_; }

    // What the preparation of the last run remembered as the frontmost application.
    std::optional<OriginatingApplication> lastOriginatingApplication() const { return lastOriginating_; }

    // The overlays and the scrolling session come from the rooms above; the application installs their
    // factories at launch.
    static void setStageFactories(CaptureStageFactories factories);

    // Asks the application to open Settings at a tab (the status HUD's and the overlay's settings links).
    void requestSettings(SettingsTab tab);

    // Tests and benchmarks replace the screen-capture check (nullptr restores it).
    void setPermissionCheckForTesting(std::function<bool()> check) { permissionCheckForTesting_ = std::move(check); }

    // The selection overlay's result, after every overlay window has closed: the place where the
    // output of a capture starts.
    void handleOverlayCapture(const CaptureOverlayResult& result);
    // The intelligent overlay's result: output like a selection without annotations, in the default
    // style with the select tool.
    void handleIntelligentCapture(const IntelligentCaptureResult& result,
                                  const std::optional<OriginatingApplication>& originating);
    // The scrolling area picker's choice: gives the focus back to the application to be scrolled and
    // starts the session over that area.
    void startScrollingSession(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode startMode,
                               const std::optional<OriginatingApplication>& originating);
    // The stitched image of a finished scrolling session: reported, recorded in the history and opened
    // in the editor.
    void finishScrollingCapture(const QImage& image, QScreen* screen,
                                const std::optional<OriginatingApplication>& originating, double scale);
    // Hands a capture to the screenshot editor: traced, announced (editorHandOffRequested) and opened
    // in a new editor window that is kept in editorWindows until it closes. Nothing is written back to
    // the history here; only the editor's finishing commands do that.
    void openInEditor(const CaptureEditorHandOff& handOff);

    // The history of the capture flow (the one the delivery records into); nullptr when it could not
    // be opened.
    const HistoryStore* historyStore() const;

    // Tests replace the output step of confirmed captures (nullptr restores the output dispatcher).
    using OutputHandler =
        std::function<QCoro::Task<>(CaptureOutputRequest request, CaptureOutputMode mode, CancellationToken token)>;
    void setOutputHandlerForTesting(OutputHandler handler) { outputHandlerForTesting_ = std::move(handler); }

Q_SIGNALS:
    // The displays are frozen and the overlay of that kind opens now.
    void framesCaptured(CaptureKind kind, const QList<CaptureFrame>& frames);
    // A selection was confirmed: the output mode's description and the pixels of the still it covers
    // (empty when the screen had no still).
    void selectionConfirmed(const QString& mode, const QRect& pixelCrop);
    // The overlay of that kind is shown and registered in its field.
    void overlayOpened(CaptureKind kind);
    // A capture was handed to the editor.
    void editorHandOffRequested(const CaptureEditorHandOff& handOff);
    // Settings should open at this tab; the application connects this at launch.
    void settingsRequested(SettingsTab tab);
    // The last copy, save, edit or chat output that was running has ended.
    void finishingOutputsDone();

private:
    CaptureEngine();

    void configureStatusHUD();
    static CaptureStageFactories& stageFactories();
    std::function<void()> stageCloser(QPointer<QObject> CaptureEngine::*field,
                                      std::shared_ptr<QPointer<QObject>> holder);
    bool openStage(QPointer<QObject> CaptureEngine::*field, const std::shared_ptr<QPointer<QObject>>& holder,
                   const CaptureStage& stage);

    bool isBusy(CaptureKind kind) const;
    void start(CaptureKind kind, const QString& captureType, std::optional<CaptureSelectionMode> mode);
    QCoro::Task<> prepare(CaptureKind kind, std::optional<CaptureSelectionMode> mode,
                          std::optional<OriginatingApplication> originating, CancellationToken token);
    void presentFrames(CaptureKind kind, std::optional<CaptureSelectionMode> mode, const QList<CaptureFrame>& frames,
                       const std::optional<OriginatingApplication>& originating);
    std::optional<OriginatingApplication> frontmostApplication() const;
    void openSelectionOverlay(CaptureSelectionMode mode, const QList<CaptureFrame>& frames);
    void presentIntelligentOverlay(const QList<CaptureFrame>& frames,
                                   const std::optional<OriginatingApplication>& originating);
    void presentScrollingOverlay(const QList<CaptureFrame>& frames,
                                 const std::optional<OriginatingApplication>& originating);
    void dispatchOutput(const CaptureOutputRequest& request, const CaptureOutputMode& mode,
                        const AnnotationStyle& style, AnnotationTool tool);
    QCoro::Task<> runActiveCapture(QUuid id, std::function<QCoro::Task<>(CancellationToken)> body,
                                   CancellationToken token);
    QCoro::Task<> runFinishingOutput(std::function<QCoro::Task<>(CancellationToken)> body);
    QCoro::Task<> recordThenOpenInEditor(QImage image);
    bool hudShowsOutputProgress() const;
    void stopActiveCaptureForNewerOne();

    QPointer<QObject> overlay_;
    QPointer<QObject> intelligentOverlay_;
    QPointer<QObject> scrollingOverlay_;
    QPointer<QObject> scrollingSession_;
    TaskHandle preparationTask_;
    TaskHandle scrollingPreparationTask_;
    TaskHandle activeCaptureTask_;
    std::optional<QUuid> activeCaptureID_;
    int finishingOutputs_ = 0;
    std::optional<OriginatingApplication> lastOriginating_;
    std::function<bool()> permissionCheckForTesting_;
    OutputHandler outputHandlerForTesting_;
    QString lastCaptureType_ = QStringLiteral("region");
    QList<QPointer<QObject>> editorWindows_;
    void handleEditorClosed(QObject* editor, const std::optional<OriginatingApplication>& reactivated);
};
