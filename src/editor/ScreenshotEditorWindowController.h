#pragma once

#include "annotation/AnnotationStyle.h"
#include "capture/output/CaptureOutputMode.h"
#include "core/AppPreferences.h"
#include "editor/ScreenshotEditorEnums.h"
#include "editor/ScreenshotEditorOutputCache.h"
#include "editor/ScreenshotEditorPresentation.h"
#include "platform/TaskHandle.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

class AIActionRailView;
class CapturePropertiesBarView;
class QScreen;
class QScrollArea;
class QWidget;
class ScreenshotEditorBackgroundPanelView;
class ScreenshotEditorBottomBarView;
class ScreenshotEditorCanvasView;
class ScreenshotEditorCropActionsView;
class ScreenshotEditorDocument;
class ScreenshotEditorToolbarView;
struct CaptureEditorHandOff;
enum class CloudShareVisibility;

// One editor window for one screenshot: the canvas in a zoomable scroll area between the toolbar and
// the bottom bar, the background panel beside it, and the floating crop bar, properties bar and AI
// rail. It keeps the chrome in step with the document and runs the commands that finish the
// screenshot (copy, save, upload, AI, chat, delete). The capture engine keeps it until onClose.
class ScreenshotEditorWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinimumZoom = 0.1;
    static constexpr double kMaximumZoom = 4.0;

    ScreenshotEditorWindowController(std::unique_ptr<ScreenshotEditorDocument> document,
                                     const std::optional<AnnotationStyle>& style,
                                     const std::optional<QString>& historySessionID, QScreen* targetScreen,
                                     const ScreenshotOutputOptions& outputOptions, ScreenshotEditorTool initialTool,
                                     QObject* parent = nullptr);
    ~ScreenshotEditorWindowController() override;

    // The editor for a capture hand-off, with the saved output options.
    static ScreenshotEditorWindowController* create(const CaptureEditorHandOff& handOff, QObject* parent = nullptr);

    // Called once, after the window closed.
    std::function<void()> onClose;
    // Where Settings opens from the editor (the account and AI-actions links).
    std::function<void(const QString& tab)> onOpenSettings;
    // Tests replace the delete question: answers (delete, do not ask again).
    std::function<std::pair<bool, bool>()> askToDelete;

    void show();
    void refreshFromDocument();
    void zoomToFit();
    void setZoom(double magnification);
    void recenterCanvas();
    void updateCropActionsPosition();
    void updatePropertiesBar();
    void placePropertiesBar();
    void updateAIActionRail();
    void setAIActionRailVisible(bool visible);
    void setBackgroundVisible(bool visible);
    void tearDown();

    // Commands.
    void copyOutput();
    // Renders, encodes and writes on the thread pool, with a spinner on the save button; the window
    // closes once the file is written and stays open when it cannot be.
    void saveOutput();
    bool isSaving() const { return saving_; }
    // Copy, save, upload, AI and chat make their output off the UI thread; meanwhile the window takes
    // no edits, and a close waits for the output instead of dropping it.
    bool isFinishing() const { return finishing_; }
    // False while a finishing command runs: the window then closes itself once the output is made.
    bool shouldClose();
    void uploadOutput(std::optional<CloudShareVisibility> visibility);
    void deliverOutput(const CaptureOutputMode& mode);
    void applyWatermarkChange(const ScreenshotEditorWatermark& watermark);
    void applyBackgroundPanelChange(const ScreenshotEditorPresentation& presentation);
    void outputOptionsDidChange(const ScreenshotOutputOptions& options);
    void scheduleResultFileSizeUpdate();
    void confirmDelete();
    void zoomIn();
    void zoomOut();
    void fitToWindow();

    // The geometry rules, for tests.
    static QSize initialContentSize(const QSizeF& output, const QSizeF& visible);
    static double fitMagnification(const QSizeF& content, const QSizeF& output);
    // The crop bar's frame (y down, root coordinates) for a crop selection C inside the visible area V.
    static QRectF cropBarFrame(const QRectF& selection, const QRectF& visible);
    // "Glintframe — 2000 × 1000".
    static QString windowTitle(double width, double height, double scale);

    QWidget* window() const;
    ScreenshotEditorDocument& document() const { return *document_; }
    ScreenshotEditorCanvasView* canvasView() const { return canvas_; }
    ScreenshotEditorToolbarView* toolbarView() const { return toolbar_; }
    ScreenshotEditorBottomBarView* bottomBarView() const { return bottomBar_; }
    ScreenshotEditorBackgroundPanelView* backgroundPanelView() const { return backgroundPanel_; }
    ScreenshotEditorCropActionsView* cropActionsView() const { return cropActions_; }
    CapturePropertiesBarView* propertiesBarView() const { return propertiesBar_; }
    AIActionRailView* aiActionRailView() const { return aiRail_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    ScreenshotEditorOutputCache& outputCache() const { return *outputCache_; }
    const std::optional<QString>& historySessionID() const { return historySessionID_; }
    const ScreenshotOutputOptions& outputOptions() const { return outputOptions_; }
    bool isAutoFitting() const { return isAutoFitting_; }
    bool isBackgroundVisible() const { return backgroundVisible_; }
    bool isAIActionRailVisible() const { return aiRailVisible_; }
    bool isClosed() const { return closed_; }
    int estimatesStarted() const { return estimatesStarted_; }

private:
    void configureWindow();
    void buildLayout();
    void wireCallbacks();
    void closeWindow();
    void deleteHistorySession();
    enum class Finishing { copy, save, upload, deliver };
    struct FinishRequest {
        Finishing kind;
        std::optional<CaptureOutputMode> mode;          // deliver
        std::optional<CloudShareVisibility> visibility; // upload
    };
    // Commits typing and starts the command; the output is rendered and encoded on the pool, kept in the
    // history, and the window closes; nothing (and the window stays) when nothing could be rendered.
    void startFinishing(const FinishRequest& request);
    QCoro::Task<> finishInBackground(FinishRequest request, CancellationToken token);
    // The window's state while a finishing command runs, and back as it was after it failed.
    void setFinishing(bool finishing, Finishing kind = Finishing::copy);
    static QString progressTitle(Finishing kind, bool closing);
    // The finished output into the history session, when there is one.
    void writeBack(const QImage& image, const std::optional<QByteArray>& bytes,
                   const std::optional<QString>& exportedPath = std::nullopt);
    QRectF visibleFrame() const;
    QCoro::Task<> estimateFileSize(ScreenshotOutputOptions options, CancellationToken token);

    std::unique_ptr<ScreenshotEditorDocument> document_;
    std::unique_ptr<ScreenshotEditorOutputCache> outputCache_;
    std::unique_ptr<QWidget> window_;
    ScreenshotEditorCanvasView* canvas_ = nullptr;
    ScreenshotEditorToolbarView* toolbar_ = nullptr;
    ScreenshotEditorBottomBarView* bottomBar_ = nullptr;
    ScreenshotEditorBackgroundPanelView* backgroundPanel_ = nullptr;
    ScreenshotEditorCropActionsView* cropActions_ = nullptr;
    CapturePropertiesBarView* propertiesBar_ = nullptr;
    AIActionRailView* aiRail_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    std::optional<QString> historySessionID_;
    QPointer<QScreen> targetScreen_;
    ScreenshotOutputOptions outputOptions_;
    bool backgroundVisible_ = false;
    bool applyingBackgroundPanelChange_ = false;
    bool isAutoFitting_ = true;
    bool aiRailVisible_ = false;
    bool aiRailConfigured_ = false;
    bool closed_ = false;
    int estimatesStarted_ = 0;
    TaskHandle resultFileSizeTask_;
    TaskHandle finishTask_;
    bool finishing_ = false;
    Finishing finishingKind_ = Finishing::copy;
    bool saving_ = false;
    bool closeWhenFinished_ = false;
    quint64 actionsObserver_ = 0;
    QObject* clickMonitor_ = nullptr;
    QObject* keyRouter_ = nullptr;
};
