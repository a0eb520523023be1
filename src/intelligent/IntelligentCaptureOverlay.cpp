/*
 * Covers the screens with pooled windows, gives each a fresh view and brings whatever the user
 * does there to one common end. readyWindows can create the windows ahead of time; show fills
 * them, connects the view callbacks to this object and picks the window that gets the keyboard.
 * The ways out all run through close, which isClosed_ lets through once, and the insert, chat and
 * capture paths hand on their result after it. The windows outlive the overlay, while the views
 * are deleted with it.
 */
#include "intelligent/IntelligentCaptureOverlay.h"

#include "ai/actions/InsertService.h"
#include "ai/chat/AIChatManager.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/engine/CaptureOutputDispatcher.h"
#include "capture/output/CaptureHistoryRecorder.h"
#include "capture/overlay/CaptureWindow.h"
#include "core/ChatLauncher.h"
#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentCaptureOverlayView.h"
#include "intelligent/IntelligentSuggestionService.h"
#include "platform/TraceLog.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QTimer>

namespace {
// Built once per screen and kept: the hot key must not wait for a window to be made.
QHash<QScreen*, CaptureWindow*>& windowPool() {
    static QHash<QScreen*, CaptureWindow*> pool;
    return pool;
}

CaptureWindow* windowForScreen(QScreen* screen) {
    QHash<QScreen*, CaptureWindow*>& pool = windowPool();
    // value() gives nullptr for a screen not yet in the pool, and then a window is made and kept.
    if (CaptureWindow* existing = pool.value(screen))
        return existing;
    auto* window = new CaptureWindow(screen);
    window->setWindowTitle(QStringLiteral("Glintframe Intelligent Capture"));
    pool.insert(screen, window);
    // The pool is keyed by the raw screen pointer, so the entry has to go with the screen;
    // otherwise a later screen at the same address would be given the old window. Connecting at
    // creation gives one connection per pooled window.
    QObject::connect(screen, &QObject::destroyed, [screen] {
        if (CaptureWindow* w = windowPool().take(screen))
            w->deleteLater();
    });
    return window;
}

// Empty unless a test sets it; insertAnswer then uses InsertService.
std::function<void(const QString&, std::optional<quint32>)>& insertHandler() {
    static std::function<void(const QString&, std::optional<quint32>)> handler;
    return handler;
}

// The program's history, as the capture flow holds it (nullptr while it is not open).
const HistoryStore* historyStore() {
    return CaptureEngine::shared().historyStore();
}
} // namespace

// Windows that are still missing are created here, on the calling thread, before their buffers are
// prepared.
QFuture<void> IntelligentCaptureOverlay::readyWindows() {
    QList<CaptureWindow*> windows;
    for (QScreen* screen : QGuiApplication::screens())
        windows.append(windowForScreen(screen));
    return CaptureWindow::readyPaintBuffers(windows);
}

IntelligentCaptureOverlay::IntelligentCaptureOverlay(
    const QList<CaptureFrame>& frames, const std::optional<OriginatingApplication>& originatingApplication,
    std::function<void()> onClose, std::function<void(const IntelligentCaptureResult&)> onCapture, QObject* parent)
    : QObject(parent), frames_(frames), originatingApplication_(originatingApplication), onClose_(std::move(onClose)),
      onCapture_(std::move(onCapture)) {}

IntelligentCaptureOverlay::~IntelligentCaptureOverlay() {
    // The windows are pooled: a newer overlay may already show its views in them.
    for (const QPointer<CaptureWindow>& window : std::as_const(windows_)) {
        // A window is emptied and hidden only if its content is still one of this overlay's views.
        // Without the test, destroying an old overlay would blank a newer one that took over the
        // same window.
        const bool stillOurs = window && std::any_of(views_.cbegin(), views_.cend(), [&](const auto& view) {
                                   return view && window->contentView() == view.data();
                               });
        if (stillOurs) {
            window->setContentView(nullptr);
            window->orderOut();
        }
    }
    for (const QPointer<IntelligentCaptureOverlayView>& view : std::as_const(views_))
        delete view.data();
}

void IntelligentCaptureOverlay::setInsertHandlerForTesting(
    std::function<void(const QString&, std::optional<quint32>)> handler) {
    insertHandler() = std::move(handler);
}

// Views already destroyed are left out, so the list can be shorter than the number of screens
// shown.
QList<IntelligentCaptureOverlayView*> IntelligentCaptureOverlay::views() const {
    QList<IntelligentCaptureOverlayView*> out;
    for (const auto& v : views_)
        if (v)
            out.append(v);
    return out;
}

QList<CaptureWindow*> IntelligentCaptureOverlay::windows() const {
    QList<CaptureWindow*> out;
    for (const auto& w : windows_)
        if (w)
            out.append(w);
    return out;
}

void IntelligentCaptureOverlay::show() {
    QPointer<IntelligentCaptureOverlay> self(this);
    const QString appClass = originatingApplication_ ? originatingApplication_->name : QString();
    CaptureWindow* keyWindow = nullptr;
    // Read once, so that the choice of key window and the first hover below work from the same
    // position.
    const QPoint pointer = QCursor::pos();
    for (QScreen* screen : QGuiApplication::screens()) {
        std::optional<CaptureFrame> frame;
        // The first frame whose display id equals the screen's name is taken.
        for (const CaptureFrame& f : std::as_const(frames_))
            if (f.displayID == screen->name()) {
                frame = f;
                break;
            }
        if (!frame) {
            // Without a compositor a clear window shows black: grab the screen now instead.
            CaptureFrame grabbed;
            grabbed.displayID = screen->name();
            grabbed.image = screen->grabWindow(0).toImage();
            grabbed.logicalSize = QSizeF(screen->geometry().size());
            frame = grabbed;
        }
        CaptureWindow* window = windowForScreen(screen);
        auto* view = new IntelligentCaptureOverlayView(frame);
        // The view passes its hooks to the chat when a selection opens the panel, so they have to
        // be in place before the user can select anything.
        view->quickChatHooks.historyStore = historyStore();
        view->quickChatHooks.recordRegion = [](const QImage& image, const QByteArray& png, double scale) {
            return CaptureHistoryRecorder::recordHistorySession(historyStore(), image, CaptureOutputMode::chat(), png,
                                                                scale);
        };
        // The callbacks hold a guarded pointer, so one that fires after the overlay is gone does
        // nothing.
        view->onCancel = [self] {
            if (self)
                self->close(true);
        };
        view->onSelectionStarted = [self, view] {
            if (!self)
                return;
            // The pressed view is skipped because its own press handler clears its old selection.
            // Clearing the others leaves at most one screen with a panel and a running chat.
            for (IntelligentCaptureOverlayView* other : self->views())
                if (other != view && other->selection())
                    other->clearSelection();
        };
        view->onInsert = [self](const QString& text) {
            if (self)
                self->insertAnswer(text);
        };
        view->onContinueInChat = [self](const AIChatContext& context) {
            if (self)
                self->continueInChat(context);
        };
        view->onOpenChatSession = [self](const QString& id) {
            if (!self)
                return;
            // Closing comes first because it cancels the running chat and takes the overlay
            // windows off the screen before the chat window opens.
            self->close();
            AIChatManager::openChatSession(id);
        };
        IntelligentSuggestionService::attach(view, appClass);
        window->setContentView(view);
        window->showOnScreen();
        windows_.append(window);
        views_.append(view);
        // The first screen is a stand-by until the one under the pointer turns up. With the
        // pointer on the second of three, the first is taken, the second replaces it and the third
        // changes nothing.
        if (screen->geometry().contains(pointer) || !keyWindow)
            keyWindow = window;
    }
    if (keyWindow) {
        keyWindow->makeKey();
        if (QWidget* content = keyWindow->contentView())
            content->setFocus();
    }
    // The window under the pointer lights up at once, not only after the pointer first moves.
    for (const QPointer<IntelligentCaptureOverlayView>& view : std::as_const(views_))
        if (view && view->window() && view->window()->geometry().contains(pointer))
            view->hoverAt(pointer);
}

void IntelligentCaptureOverlay::close(bool reactivate) {
    if (isClosed_)
        return;
    // Set before any other step, so a callback that leads back into close() returns at once and
    // onClose_ cannot run twice.
    isClosed_ = true;
    for (const QPointer<IntelligentCaptureOverlayView>& view : std::as_const(views_))
        if (view) {
            view->stopAnimation();
            // A running answer is stopped here and its chat saved.
            if (view->quickChat())
                view->quickChat()->cancel();
        }
    for (const QPointer<CaptureWindow>& window : std::as_const(windows_))
        if (window)
            window->orderOut();
    // Focus is handed back after the overlay's windows are hidden, so they no longer cover the
    // application that receives it.
    CaptureOutputDispatcher::reactivateApplicationIfNeeded(reactivate, originatingApplication_);
    if (onClose_)
        onClose_();
}

void IntelligentCaptureOverlay::confirm(const IntelligentCaptureResult& result) {
    if (isClosed_)
        return;
    // The result may start a new capture at once, which must find this overlay gone.
    const std::function<void(const IntelligentCaptureResult&)> onCapture = onCapture_;
    // After close() the rest works from the local copy and the parameter, not from members, so it
    // does not depend on what onClose did with the overlay.
    close();
    if (onCapture)
        onCapture(result);
}

void IntelligentCaptureOverlay::insertAnswer(const QString& text) {
    // A window id of 0 means no window is known and gives no target, as does a missing
    // application. The target is worked out before close() for the same reason as the copy in
    // confirm().
    const std::optional<quint32> target = originatingApplication_ && originatingApplication_->windowId != 0
                                              ? std::optional<quint32>(originatingApplication_->windowId)
                                              : std::nullopt;
    close();
    // The service brings that window back and pastes only into it; otherwise the answer is copied and
    // the user told so.
    if (insertHandler())
        insertHandler()(text, target);
    else
        InsertService::insert(text, target);
}

void IntelligentCaptureOverlay::continueInChat(const AIChatContext& context) {
    // The default argument leaves the originating application in the background, so it does not
    // compete with the chat window for the focus.
    close();
    ChatLauncher::open(&context);
}
