// The editor window: its set-up, layout, the wiring of its views and the placing of the floating
// pieces. The commands that finish a screenshot are in ScreenshotEditorCommands.cpp.
#include "editor/ScreenshotEditorWindowController.h"

#include "ai/actions/AIActionRailView.h"
#include "ai/actions/ActionStore.h"
#include "annotation/AnnotationCounterSequence.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "capture/output/CaptureDelivery.h"
#include "core/AppPreferences.h"
#include "editor/ScreenshotEditorBackgroundPanelView.h"
#include "editor/ScreenshotEditorBottomBarView.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorCropActionsView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorOutputCache.h"
#include "editor/ScreenshotEditorOutputOptionsView.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "editor/ScreenshotEditorWatermarkOptionsView.h"
#include "platform/ActivationPolicy.h"
#include "platform/Appearance.h"
#include "platform/BackgroundThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"
#include "ui/ScreenFit.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowShortcuts.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {

// The top-level window: its close and resize go to the controller.
class EditorWindow : public QWidget {
public:
    std::function<void()> onClosed;
    std::function<void()> onResized;
    // When this is unset, closing is always allowed. Returning false keeps the window open, and
    // onClosed is then not called.
    std::function<bool()> shouldClose;

protected:
    // The controller is asked before anything else, so a refused close leaves the window and its
    // state untouched. onClosed runs only after the event is accepted, which makes it the one
    // place where the controller learns of a real close.
    void closeEvent(QCloseEvent* event) override {
        if (shouldClose && !shouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        if (onClosed)
            onClosed();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (onResized)
            onResized();
    }
};

// Closes the rail on a press anywhere in the window outside the rail and its button.
class RailClickMonitor : public QObject {
public:
    // The controller is the parent, so the monitor cannot outlive owner_. It normally goes
    // earlier, when setAIActionRailVisible(false) takes it down.
    RailClickMonitor(ScreenshotEditorWindowController* owner) : QObject(owner), owner_(owner) {}

protected:
    // Installed on the application, so it sees the events of every object. The cheap test of type
    // and rail state comes first for that reason.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !owner_->isAIActionRailVisible())
            return false;
        // An application filter also meets presses sent to a QWindow, which fail this cast. A menu
        // or popover is a window of its own, so a press in it does not close the rail.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != owner_->window())
            return false;
        // The press may land on any child widget, so it is taken in global coordinates and mapped
        // into the rail and the button, each tested against its own rect.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        QWidget* rail = owner_->aiActionRailView();
        QWidget* button = owner_->toolbarView()->aiRailButton();
        const bool inRail = rail->rect().contains(rail->mapFromGlobal(global));
        // The button is left out because its click toggles the rail: closing it on the press would
        // make the click that follows open it again.
        const bool inButton = button->rect().contains(button->mapFromGlobal(global));
        if (!inRail && !inButton)
            owner_->setAIActionRailVisible(false);
        return false; // the press goes on as it was
    }

private:
    ScreenshotEditorWindowController* owner_;
};

bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// The keys a control of the window uses for itself: a text field all its editing keys, a slider or a
// list its arrows and page keys, a button its Space. Every other key is the editor's.
bool controlKeepsKey(QWidget* control, const QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return true; // moving the focus
    // A text field keeps everything, so typing a tool's letter there writes the letter and does
    // not switch tools. QTextEdit and QPlainTextEdit are also scroll areas, so they must be tested
    // before the scroll area case below, which would keep only the navigation keys.
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QTextEdit*>(control) ||
        qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control))
        return true;
    // An editable list holds a text field and keeps all keys like one. A fixed list keeps only
    // what moves through it or opens it; letters are offered to the canvas first.
    if (auto* list = qobject_cast<QComboBox*>(control))
        return list->isEditable() || isNavigationKey(key) || key == Qt::Key_Space;
    if (qobject_cast<QAbstractSlider*>(control) || qobject_cast<QAbstractScrollArea*>(control))
        return isNavigationKey(key);
    // Return is not kept, so with a toolbar button focused it still goes to the canvas's key
    // table.
    if (qobject_cast<QAbstractButton*>(control))
        return key == Qt::Key_Space;
    return false;
}

// The editor's keys belong to its window: whichever control has the focus (a slider, a background
// cell, a toolbar button), undo, save, cancel, the tool letters and the rest reach the canvas's key
// table, as if the canvas had the focus. Only the keys the control itself uses stay with it.
class EditorKeyRouter : public QObject {
public:
    explicit EditorKeyRouter(ScreenshotEditorWindowController* owner) : QObject(owner), owner_(owner) {}

protected:
    // Works as a filter on the application, because a key press goes to whichever widget has the
    // focus. Returning true swallows the key; returning false lets the focused control have it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys typed in other windows, popovers included, are left alone. The filter stays
        // installed after the window closes, until the controller is destroyed, so the closed
        // state has to be tested here.
        if (!widget || widget->window() != owner_->window() || owner_->isClosed())
            return false;
        if (owner_->isFinishing())
            return true; // no edit while the output is made; closing goes through the window's shortcut

        ScreenshotEditorCanvasView* canvas = owner_->canvasView();
        // Without this a key typed on the canvas or in its text field would be handled here first,
        // and a letter meant for the text could choose a tool.
        if (widget == canvas || canvas->isAncestorOf(widget))
            return false; // the canvas and its text field take their own keys
        auto* key = static_cast<QKeyEvent*>(event);
        if (controlKeepsKey(widget, key))
            return false;
        // A key the canvas does not know gives false and goes on to the control, so nothing is
        // lost by offering it here first.
        return canvas->handleKey(key->key(), key->modifiers(), key->text());
    }

private:
    ScreenshotEditorWindowController* owner_;
};

} // namespace

// The output cache is built from *document_, so document_ must be declared before outputCache_ in
// the class: members are initialised in the order of declaration, not in the order of this list.
ScreenshotEditorWindowController::ScreenshotEditorWindowController(std::unique_ptr<ScreenshotEditorDocument> document,
                                                                   const std::optional<AnnotationStyle>& style,
                                                                   const std::optional<QString>& historySessionID,
                                                                   QScreen* targetScreen,
                                                                   const ScreenshotOutputOptions& outputOptions,
                                                                   ScreenshotEditorTool initialTool, QObject* parent)
    : QObject(parent), document_(std::move(document)),
      outputCache_(std::make_unique<ScreenshotEditorOutputCache>(*document_)),
      window_(std::make_unique<EditorWindow>()), historySessionID_(historySessionID), targetScreen_(targetScreen),
      outputOptions_(outputOptions) {
    // The canvas and the background panel are created without a parent. buildLayout hands them to
    // the window, which owns them from then on.
    canvas_ = new ScreenshotEditorCanvasView(*document_, style);
    backgroundPanel_ = new ScreenshotEditorBackgroundPanelView(document_->presentation);
    const ScreenshotEditorDocument::OutputSize size = document_->outputSize();
    window_->resize(initialContentSize(QSizeF(size.width, size.height), visibleFrame().size()));
    // The order of these three matters: buildLayout puts its widgets into the window, and
    // wireCallbacks needs the toolbar, bars and rail that buildLayout creates.
    configureWindow();
    buildLayout();
    wireCallbacks();
    toolbar_->outputOptions = outputOptions_;
    toolbar_->outputOptionsView()->setOptions(outputOptions_);
    toolbar_->updateOutputButton();
    // Chosen after the wiring, so that a tool change reported by the canvas reaches the toolbar,
    // the properties bar and the rail.
    canvas_->selectTool(initialTool);
    refreshFromDocument();
    // What grows with a large picture is worked out on the pool: whether it is opaque, and the reduced
    // copy the canvas shows it from.
    const bool opacityUnknown = document_->baseOpacityUnknown();
    // The product is taken in 64 bits: a picture of 50000 × 50000 has 2.5 billion pixels, more
    // than an int can hold.
    const bool large = qint64(document_->baseImage().width()) * document_->baseImage().height() >
                       ScreenshotEditorDocument::kMaximumDirectlyDrawnPixels;
    if (opacityUnknown || large) {
        // The work gets its own QImage, which shares the pixels and keeps them alive. The pool
        // therefore never touches the document, which the main thread may change or release
        // meanwhile.
        const QImage base = document_->baseImage();
        QPointer<ScreenshotEditorWindowController> self(this);
        QtConcurrent::run(&BackgroundThread::pool(), [base, opacityUnknown] {
            // An empty value means the opacity was already known and was not examined, so the
            // document's answer is left as it is. The screen image is made in either case.
            const std::optional<bool> translucent =
                opacityUnknown ? std::optional<bool>(ScreenshotEditorDocument::anyTranslucentPixel(base))
                               : std::nullopt;
            // This part runs on the pool. The continuation is tied to this object and runs in its
            // thread, the one place where the document and the canvas may be changed.
            return std::make_pair(translucent, ScreenshotEditorDocument::makeScreenImage(base));
        }).then(this, [self](const std::pair<std::optional<bool>, QImage>& prepared) {
            if (!self)
                return;
            if (prepared.first)
                self->document_->setBaseOpacity(*prepared.first);
            self->document_->setScreenImage(prepared.second);
            self->canvas_->update();
        });
    }
}

// First everything that could call back into the controller is stopped, then the window goes, then
// the data. Moving the window's destruction after the document's would leave the canvas with a
// reference to a document that is gone.
ScreenshotEditorWindowController::~ScreenshotEditorWindowController() {
    resultFileSizeTask_.cancel();
    // Zero when tearDown has already removed the observer, so it is not removed twice.
    if (actionsObserver_)
        NotificationCenter::defaultCenter().removeObserver(actionsObserver_);
    if (clickMonitor_)
        qApp->removeEventFilter(clickMonitor_);
    // The router is a child object and would be deleted only after the members. Taking it off the
    // application here keeps events from reaching it while the controller is half destroyed.
    qApp->removeEventFilter(keyRouter_);
    // The canvas goes before the document it draws.
    window_.reset();
    // A large picture, its reduced copy, its render and its bytes are hundreds of megabytes; handing
    // their pages back to the system takes the thread that frees them a good part of a second, so the
    // pool does it. Nothing else refers to them once the window is gone.
    auto held = outputCache_->takeHeld();
    // The cache was built on *document_, so it goes while the document still exists. What it held
    // was taken out just before and travels to the pool with the document.
    outputCache_.reset();
    BackgroundThread::releaseOnPool(
        std::pair(std::move(held), std::shared_ptr<ScreenshotEditorDocument>(std::move(document_))));
}

// Builds the document from what the capture handed over and takes the saved output options. The
// window is not shown until show() is called. The object belongs to parent; with a null parent the
// caller has to delete it.
ScreenshotEditorWindowController* ScreenshotEditorWindowController::create(const CaptureEditorHandOff& handOff,
                                                                           QObject* parent) {
    auto document = std::make_unique<ScreenshotEditorDocument>(handOff.image, handOff.canvas, handOff.scale);
    return new ScreenshotEditorWindowController(std::move(document), handOff.style, handOff.historySessionID,
                                                handOff.targetScreen, CaptureDelivery::savedOutputOptions(),
                                                editorTool(handOff.initialTool), parent);
}

QWidget* ScreenshotEditorWindowController::window() const {
    return window_.get();
}

// Falls back from the target screen to the primary one, and to a fixed size when there is no
// screen, so that the callers always have a usable size to calculate with.
QRectF ScreenshotEditorWindowController::visibleFrame() const {
    if (targetScreen_)
        return targetScreen_->availableGeometry();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->availableGeometry();
    return QRectF(0, 0, 1440, 900);
}

// The output plus room for the bars, at least 1200 × 720, but at most the free area less 60 each
// way; the screen limit wins over the minimum. An output of 800 × 600 on a free area of 1920 ×
// 1040 gives 1200 × 790; one of 3000 × 2000 gives 1860 × 980.
QSize ScreenshotEditorWindowController::initialContentSize(const QSizeF& output, const QSizeF& visible) {
    const double w = std::min(visible.width() - 60, std::max(output.width() + 260, 1200.0));
    const double h = std::min(visible.height() - 60, std::max(output.height() + 190, 720.0));
    return QSize(int(std::lround(w)), int(std::lround(h)));
}

// An output that fits is shown at 1 and never enlarged. Otherwise the tighter direction decides:
// 2000 × 1000 in a view of 1000 × 700 gives min(628 / 1000, 928 / 2000, 1) = 0.464.
double ScreenshotEditorWindowController::fitMagnification(const QSizeF& content, const QSizeF& output) {
    const double w = content.width(), h = content.height();
    const double ow = output.width(), oh = output.height();
    double m = 1;
    // The margin of 72 counts only once the output does not fit: 1000 wide in a view 1000 wide
    // stays at 1, while 1001 drops to 928 / 1001, about 0.93. The inner 1.0 limits keep a tiny
    // view from giving a negative zoom and an empty output from dividing by zero.
    if (!(ow <= w && oh <= h))
        m = std::min({std::max(h - 72, 1.0) / std::max(oh, 1.0), std::max(w - 72, 1.0) / std::max(ow, 1.0), 1.0});
    // The lower limit comes last, so a very large output may still be bigger than the view at this
    // zoom; the scroll bars then reach the rest.
    return std::max(m, kMinimumZoom);
}

// c is the crop selection and v the visible part of the canvas area, both in the window's
// coordinates. The bar goes below the selection, else above it, else on the side with more room,
// and is then pushed into v.
QRectF ScreenshotEditorWindowController::cropBarFrame(const QRectF& c, const QRectF& v) {
    // y grows downwards here: "below" the selection is towards larger y.
    constexpr double w = ScreenshotEditorCropActionsView::barWidth, h = ScreenshotEditorCropActionsView::barHeight;
    const double roomBelow = v.bottom() - c.bottom();
    const double roomAbove = c.top() - v.top();
    double y;
    // With v from 0 to 600, a selection from 100 to 500 leaves 100 below and puts the bar at 512.
    // One from 100 to 560 leaves only 40 below, so the bar goes above, its lower edge at 88.
    if (roomBelow >= 64)
        y = c.bottom() + 12;
    else if (roomAbove >= 64)
        y = c.top() - 12 - h;
    else
        y = roomAbove > roomBelow ? c.top() - 12 - h : c.bottom() + 12;
    // Centred on the selection, then held 10 inside the view. The right limit is applied last, so
    // in a view too narrow for both margins it wins over the left one.
    double x = std::max(c.center().x() - w / 2, v.left() + 10);
    x = std::min(x, v.right() - w - 10);
    y = std::max(y, v.top() + 10);
    // This also serves a selection that fills the view: with no room on either side the bar is
    // first put below it, outside the view, and this line brings it back over the selection's
    // lower part.
    y = std::min(y, v.bottom() - h - 10);
    return QRectF(x, y, w, h);
}

// The size comes in the document's units and is shown in pixels: 640 × 360 at a scale of 2 reads
// 1280 × 720.
QString ScreenshotEditorWindowController::windowTitle(double width, double height, double scale) {
    return QStringLiteral("Glintframe — ") + QString::number(std::llround(width * scale)) + QStringLiteral(" × ") +
           QString::number(std::llround(height * scale));
}

void ScreenshotEditorWindowController::configureWindow() {
    window_->setWindowTitle(QStringLiteral("Glintframe"));
    // 1120 × 640 where the screen has room; on a small or scaled screen (1920 × 1080 at 200 % is
    // 960 × 540) the minimum shrinks with it, so the window, its frame and its bars stay on the screen.
    // The canvas zooms to whatever room is left.
    const QSizeF visible = visibleFrame().size();
    // A free area of 960 × 540 gives a minimum of 940 × 480.
    window_->setMinimumSize(std::min(1120, int(visible.width()) - 20), std::min(640, int(visible.height()) - 60));
    ScreenFit::install(window_.get(), ScreenFit::Content::fitsItself);
    // window_ is held by a unique_ptr. If closing deleted the widget as well, it would be
    // destroyed a second time with the controller.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    WindowShortcuts::install(window_.get());
    auto* w = static_cast<EditorWindow*>(window_.get());
    QPointer<ScreenshotEditorWindowController> self(this);
    w->onClosed = [self] {
        if (self)
            self->tearDown();
    };
    // With the controller gone nothing can object, so the window may close.
    w->shouldClose = [self] { return !self || self->shouldClose(); };
    w->onResized = [self] {
        if (!self)
            return;
        // While the zoom follows the window, each resize works it out again. After the user has
        // chosen a zoom, the resize keeps it and only the floating pieces move.
        if (self->isAutoFitting_)
            self->zoomToFit();
        else
            self->recenterCanvas();
        self->updateCropActionsPosition();
        self->updatePropertiesBar();
    };
}

// Everything made here is a child of the window and is destroyed with it. The toolbar, background
// panel, canvas area and bottom bar share the layout; the pieces made at the end float over them.
void ScreenshotEditorWindowController::buildLayout() {
    QWidget* root = window_.get();
    toolbar_ = new ScreenshotEditorToolbarView(root);
    bottomBar_ = new ScreenshotEditorBottomBarView(root);
    scrollArea_ = new QScrollArea(root);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setAlignment(Qt::AlignCenter); // a small canvas sits in the middle
    // The scroll area takes ownership of the canvas. It is not told to resize its widget, so the
    // canvas keeps the size its zoom gives it and the scroll bars cover the rest.
    scrollArea_->setWidget(canvas_);
    const bool dark = Appearance::isDark(root);
    QPalette palette = scrollArea_->palette();
    palette.setColor(QPalette::Window,
                     dark ? QColor::fromRgbF(0.075f, 0.08f, 0.095f) : QColor::fromRgbF(0.835f, 0.845f, 0.86f));
    scrollArea_->setPalette(palette);
    scrollArea_->setBackgroundRole(QPalette::Window);
    scrollArea_->viewport()->setAutoFillBackground(true);
    scrollArea_->viewport()->setPalette(palette);

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar_);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    backgroundPanel_->setParent(root);
    backgroundPanel_->hide();
    middle->addWidget(backgroundPanel_);
    middle->addWidget(scrollArea_, 1);
    column->addLayout(middle, 1);
    column->addWidget(bottomBar_);

    // The properties bar, crop bar and rail are in no layout, so nothing moves them by itself.
    // Each has a method here that places and raises it, and that method must run whenever the
    // window, zoom or tool changes what it sits on.
    propertiesBar_ = new CapturePropertiesBarView(root);
    propertiesBar_->hide();
    cropActions_ = new ScreenshotEditorCropActionsView(root);
    cropActions_->hide();
    aiRail_ = new AIActionRailView(false, root);
    aiRail_->hide();
}

// The views know nothing of each other: each reports through its callbacks and the controller
// passes the news on. A tool picked in the toolbar goes to the canvas, whose onActiveToolChanged
// then updates the toolbar, so a tool chosen by key takes the same way back.
void ScreenshotEditorWindowController::wireCallbacks() {
    QPointer<ScreenshotEditorWindowController> self(this);
    // Wraps a handler so that it does nothing once the controller is gone and otherwise receives
    // it as its first argument. The handlers give no result back.
    auto weak = [self](auto f) {
        return [self, f](auto&&... args) {
            if (self)
                f(self.data(), std::forward<decltype(args)>(args)...);
        };
    };
    using C = ScreenshotEditorWindowController;
    toolbar_->onToolSelected = weak([](C* c, ScreenshotEditorTool tool) {
        c->canvas_->selectTool(tool);
        c->updatePropertiesBar();
    });
    // The focus goes to the canvas first, because the crop bar hides when its selection or the
    // crop tool goes, and its button should not hold the focus then.
    cropActions_->onApply = weak([](C* c) {
        c->canvas_->setFocus();
        c->canvas_->applyCrop();
    });
    cropActions_->onCancel = weak([](C* c) {
        c->canvas_->setFocus();
        // Leaving the crop tool is what hides the bar, by way of onActiveToolChanged. The test
        // keeps a different tool that is already active from being replaced.
        if (c->canvas_->activeTool() == ScreenshotEditorTool::crop)
            c->canvas_->selectTool(ScreenshotEditorTool::select);
    });
    toolbar_->onRotate = weak([](C* c) { c->canvas_->rotate(); });
    toolbar_->onFlip = weak([](C* c) { c->canvas_->flip(); });
    toolbar_->onUndo = weak([](C* c) { c->canvas_->undo(); });
    toolbar_->onRedo = weak([](C* c) { c->canvas_->redo(); });
    toolbar_->onBackground = weak([](C* c) { c->setBackgroundVisible(!c->backgroundVisible_); });
    backgroundPanel_->onClose = weak([](C* c) { c->setBackgroundVisible(false); });
    toolbar_->onCopy = weak([](C* c) { c->copyOutput(); });
    toolbar_->onSave = weak([](C* c) { c->saveOutput(); });
    toolbar_->onUpload = weak([](C* c, std::optional<CloudShareVisibility> v) { c->uploadOutput(v); });
    toolbar_->onOpenCloudSettings = weak([](C* c) {
        if (c->onOpenSettings)
            c->onOpenSettings(QStringLiteral("account"));
    });
    toolbar_->onAIRailToggled = weak([](C* c) { c->setAIActionRailVisible(!c->aiRailVisible_); });
    toolbar_->onWatermarkChanged = weak([](C* c, const ScreenshotEditorWatermark& w) { c->applyWatermarkChange(w); });
    toolbar_->onWatermarkInteractionBegan = weak([](C* c) { c->canvas_->beginPresentationInteraction(); });
    toolbar_->onWatermarkInteractionEnded = weak([](C* c) { c->canvas_->endPresentationInteraction(); });
    toolbar_->onOutputOptionsChanged =
        weak([](C* c, const ScreenshotOutputOptions& options) { c->outputOptionsDidChange(options); });
    aiRail_->onActionTriggered =
        weak([](C* c, const AIAction& action) { c->deliverOutput(CaptureOutputMode::ai(action)); });
    aiRail_->onOpenChatRequested = weak([](C* c) { c->deliverOutput(CaptureOutputMode::chat()); });
    aiRail_->onExpansionChanged = weak([](C* c) { c->updateAIActionRail(); });
    aiRail_->onManageActionsRequested = weak([](C* c) {
        if (c->onOpenSettings)
            c->onOpenSettings(QStringLiteral("aiActions"));
    });
    canvas_->onAIActionShortcut = weak([](C* c, int index) { c->aiRail_->triggerAction(index); });
    backgroundPanel_->onChange =
        weak([](C* c, const ScreenshotEditorPresentation& p) { c->applyBackgroundPanelChange(p); });
    backgroundPanel_->onContinuousChangeBegan = weak([](C* c) { c->canvas_->beginPresentationInteraction(); });
    backgroundPanel_->onContinuousChangeEnded = weak([](C* c) { c->canvas_->endPresentationInteraction(); });
    propertiesBar_->onStyleChange =
        weak([](C* c, const AnnotationStyleChange& change) { c->canvas_->applyStyleChange(change); });
    // The bar has a new size but the same contents, so it is only placed again;
    // updatePropertiesBar would configure it anew while it is still reporting.
    propertiesBar_->onPreferredSizeChanged = weak([](C* c) { c->placePropertiesBar(); });
    bottomBar_->onZoomOut = weak([](C* c) { c->zoomOut(); });
    bottomBar_->onZoomIn = weak([](C* c) { c->zoomIn(); });
    bottomBar_->onFit = weak([](C* c) { c->fitToWindow(); });
    bottomBar_->onDelete = weak([](C* c) { c->confirmDelete(); });
    canvas_->onSelectionChanged = weak([](C* c, const std::optional<AnnotationItem>&) { c->updatePropertiesBar(); });
    canvas_->onCropSelectionChanged = weak([](C* c, const std::optional<QRectF>&) { c->updateCropActionsPosition(); });
    canvas_->onActiveToolChanged = weak([](C* c, ScreenshotEditorTool tool) {
        c->toolbar_->setActiveTool(tool);
        c->updatePropertiesBar();
        c->updateCropActionsPosition();
        c->updateAIActionRail();
    });
    // Where an edit reported by the canvas spreads from: sizes, title, zoom and panels are all
    // read again from the document.
    canvas_->onDocumentChanged = weak([](C* c) {
        c->refreshFromDocument();
        c->updatePropertiesBar();
    });
    canvas_->onHistoryChanged = weak([](C* c, bool canUndo, bool canRedo) {
        c->toolbar_->canUndo = canUndo;
        c->toolbar_->canRedo = canRedo;
        c->toolbar_->updateUndoRedoButtons();
        c->scheduleResultFileSizeUpdate();
    });
    canvas_->onCopy = weak([](C* c) { c->copyOutput(); });
    canvas_->onSave = weak([](C* c) { c->saveOutput(); });
    // No visibility is chosen by this route, so an empty value is passed; the toolbar can pass a
    // particular one.
    canvas_->onUpload = weak([](C* c) { c->uploadOutput(std::nullopt); });
    canvas_->onDone = weak([](C* c) { c->copyOutput(); });
    canvas_->onCloseRequested = weak([](C* c) { c->window_->close(); });
    // The factor is relative: 1.1 at a zoom of 0.5 asks for 0.55, and setZoom applies the limits.
    // The pointer position is not used, because setZoom holds the middle of the view.
    canvas_->onMagnify = weak([](C* c, double factor, const QPointF&) {
        c->isAutoFitting_ = false; // a pinch or Ctrl+wheel ends following the window
        c->setZoom(c->canvas_->magnification() * factor);
    });

    toolbar_->watermarkOptionsView()->update(document_->presentation.watermark);
    toolbar_->watermarkButton()->setToolActive(document_->presentation.watermark.isEnabled);
    toolbar_->watermarkButton()->updateAppearance();
    // Deleting is offered only for a screenshot that came with a history session.
    bottomBar_->deleteButton()->setVisible(historySessionID_.has_value());
    connect(scrollArea_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateCropActionsPosition(); });
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateCropActionsPosition(); });
    aiRail_->actions = ActionStore::shared().actions();
    aiRail_->rebuildButtons();
    toolbar_->aiRailButton()->setToolActive(false);
    toolbar_->aiRailButton()->updateAppearance();
    keyRouter_ = new EditorKeyRouter(this);
    qApp->installEventFilter(keyRouter_);
    // The rail holds its own list of actions, so every change in the store has to be copied in and
    // the buttons rebuilt. The rail is then placed again, as its preferred size may differ.
    actionsObserver_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ActionStore::actionsDidChangeNotification), this, [this](const Notification&) {
            aiRail_->actions = ActionStore::shared().actions();
            aiRail_->rebuildButtons();
            updateAIActionRail();
        });
}

namespace {
// The editor is what the user waits for once a capture is done, also when it finished by itself (an
// automatic scroll reaching the end) with the last click or wheel turn gone to another window: a window
// manager that keeps the keyboard with the window used last would leave it there. Once the editor is on
// screen and still without the keyboard, it asks for it as a pager does on the user's behalf.
class ActivateWhenExposed final : public QObject {
public:
    // The window is the parent, so the helper goes with it if it is never exposed.
    explicit ActivateWhenExposed(QWindow* window) : QObject(window) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWindow*>(watched);
        // An expose event is also sent when a window stops being visible, hence the second test.
        // The filter is removed at once, so the keyboard is asked for only the first time.
        if (event->type() == QEvent::Expose && window->isExposed()) {
            window->removeEventFilter(this);
            if (!window->isActive())
                WindowList::shared().activateWindow(quint32(window->winId()));
            // Deleted later, because the object is still inside its own event filter.
            deleteLater();
        }
        return false;
    }
};
} // namespace

void ScreenshotEditorWindowController::show() {
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::regular);
    if (QGuiApplication::primaryScreen() || targetScreen_) {
        // The editor fills the free area of its screen. Maximised, the window manager fits the whole
        // frame, title bar included, into that area (a window given the area itself would have its
        // title bar above the screen). Its normal size, when un-maximised or without a window manager,
        // is the creation size, centred on that screen.
        WindowPlacement::centreOnScreen(window_.get(), targetScreen_);
        window_->showMaximized();
    } else {
        window_->show();
    }
    window_->raise();
    window_->activateWindow();
    // The native window exists only after the widget has been shown, so this cannot move up.
    if (QWindow* handle = window_->windowHandle())
        new ActivateWhenExposed(handle);
    canvas_->setFocus(Qt::OtherFocusReason);
    // Each show starts by following the window again, even if the user had chosen a zoom before.
    // The maximised size may arrive only later; the resize it brings then fits the picture again.
    isAutoFitting_ = true;
    zoomToFit();
    // The crop bar stays hidden while the window is not visible, so earlier calls could not show
    // it and it has to be placed now.
    updateCropActionsPosition();
    updatePropertiesBar();
    updateAIActionRail();
}

void ScreenshotEditorWindowController::refreshFromDocument() {
    canvas_->refreshLayout();
    // When the change came from the panel itself, the panel already shows it; writing it back
    // would disturb the control the user is moving.
    if (!applyingBackgroundPanelChange_)
        backgroundPanel_->update(document_->presentation);
    toolbar_->watermarkOptionsView()->update(document_->presentation.watermark);
    toolbar_->watermarkButton()->setToolActive(document_->presentation.watermark.isEnabled);
    toolbar_->watermarkButton()->updateAppearance();
    const ScreenshotEditorDocument::OutputSize size = document_->outputSize();
    bottomBar_->updateDimensions(size.width, size.height, document_->imageScale());
    window_->setWindowTitle(windowTitle(size.width, size.height, document_->imageScale()));
    scheduleResultFileSizeUpdate();
    // A rotation or crop changes the output size, so a following zoom is worked out again; setZoom
    // then updates the zoom display. The other branch has to update it itself.
    if (isAutoFitting_) {
        zoomToFit();
    } else {
        recenterCanvas();
        bottomBar_->updateZoom(canvas_->magnification());
    }
}

void ScreenshotEditorWindowController::zoomToFit() {
    // Pending layout changes are applied first, or the view would be measured at its old size.
    if (QLayout* layout = window_->layout())
        layout->activate();
    const QSize content = scrollArea_->viewport()->size();
    // Before the first layout the view may have no size; the zoom then stays as it is.
    if (content.width() <= 0 || content.height() <= 0)
        return;
    const ScreenshotEditorDocument::OutputSize size = document_->outputSize();
    setZoom(fitMagnification(QSizeF(content), QSizeF(size.width, size.height)));
}

void ScreenshotEditorWindowController::setZoom(double magnification) {
    const double m = std::clamp(magnification, kMinimumZoom, kMaximumZoom);
    // Keep the canvas point in the middle of the view where it is.
    QScrollBar* h = scrollArea_->horizontalScrollBar();
    QScrollBar* v = scrollArea_->verticalScrollBar();
    const QSize view = scrollArea_->viewport()->size();
    // The old zoom must be read before the canvas takes the new one. In a view 800 wide scrolled
    // to 400 at zoom 1, the middle is canvas point 800; at zoom 2 the position becomes 800 × 2 −
    // 400 = 1200.
    const double old = canvas_->magnification();
    const QPointF centre((h->value() + view.width() / 2.0) / old, (v->value() + view.height() / 2.0) / old);
    canvas_->setMagnification(m);
    if (QLayout* layout = window_->layout())
        layout->activate();
    // Set only after the canvas has its new zoom, because a scroll bar clamps the value to its
    // current range and would cut a position meant for the larger canvas.
    h->setValue(int(std::lround(centre.x() * m - view.width() / 2.0)));
    v->setValue(int(std::lround(centre.y() * m - view.height() / 2.0)));
    recenterCanvas();
    canvas_->update();
    bottomBar_->updateZoom(canvas_->magnification());
}

void ScreenshotEditorWindowController::recenterCanvas() {
    // The scroll area centres a canvas smaller than the view on whole pixels and clamps the scroll
    // position of a larger one; the floating pieces follow.
    updateCropActionsPosition();
    updateAIActionRail();
}

void ScreenshotEditorWindowController::updateCropActionsPosition() {
    const std::optional<QRectF>& crop = canvas_->cropSelection();
    if (canvas_->activeTool() != ScreenshotEditorTool::crop || !crop || !window_->isVisible()) {
        cropActions_->hide();
        return;
    }
    QWidget* root = window_.get();
    // The selection is in the document's coordinates: widgetRect takes it to the canvas at the
    // current zoom, and mapTo to the window, scroll position included. It may reach outside the
    // view, which cropBarFrame allows for.
    const QRectF inCanvas = canvas_->widgetRect(*crop);
    const QRectF c(canvas_->mapTo(root, inCanvas.topLeft().toPoint()), inCanvas.size());
    const QRectF v = QRectF(scrollArea_->viewport()->mapTo(root, QPoint()), QSizeF(scrollArea_->viewport()->size()))
                         .intersected(QRectF(root->rect()));
    cropActions_->setGeometry(cropBarFrame(c, v).toRect());
    cropActions_->show();
    cropActions_->raise();
}

void ScreenshotEditorWindowController::updatePropertiesBar() {
    const ScreenshotEditorTool tool = canvas_->activeTool();
    const std::optional<AnnotationItem> selected = document_->canvas.selectedItem();
    // With a selected item the bar stays even under these two tools, since it then edits that
    // item's style.
    if ((tool == ScreenshotEditorTool::select || tool == ScreenshotEditorTool::crop) && !selected) {
        propertiesBar_->hide();
        updateAIActionRail();
        return;
    }
    const AnnotationCounterSequence& sequence = document_->counterSequence;
    // A next counter value set by hand wins over the one worked out from the items on the canvas.
    const int next = sequence.nextValueOverride.value_or(AnnotationCounterSequence::nextValue(document_->canvas.items));
    // The bar is filled before it is placed, because its width depends on what it shows. A tool
    // with no annotation counterpart is passed as select.
    propertiesBar_->configure(selected, annotationTool(tool).value_or(AnnotationTool::select), canvas_->style, next);
    propertiesBar_->show();
    placePropertiesBar();
    updateAIActionRail();
}

void ScreenshotEditorWindowController::placePropertiesBar() {
    // 10 points under the toolbar, centred on the canvas area.
    propertiesBar_->adjustSize();
    QWidget* root = window_.get();
    const QPoint viewTop = scrollArea_->mapTo(root, QPoint(0, 0));
    // The centre is that of the canvas area, not the window: with the area starting at 300 and 900
    // wide, a bar 400 wide goes to 550.
    const int x = viewTop.x() + (scrollArea_->width() - propertiesBar_->width()) / 2;
    // QRect's bottom() is the last row inside, one less than the edge: a toolbar 52 high from 0
    // gives 51, so the bar starts at 62.
    propertiesBar_->move(x, toolbar_->geometry().bottom() + 1 + 10);
    propertiesBar_->raise();
}

void ScreenshotEditorWindowController::updateAIActionRail() {
    // The crop tool hides the rail without clearing aiRailVisible_, so it comes back by itself
    // when another tool is chosen.
    if (!aiRailVisible_ || canvas_->activeTool() == ScreenshotEditorTool::crop) {
        if (aiRail_->isPresented() || aiRail_->isVisible()) {
            aiRail_->setPresented(false, false);
            aiRail_->hide();
        }
        return;
    }
    // Done once, at the first showing. Reading the saved state every time would undo what the user
    // has expanded or collapsed since, as onExpansionChanged also leads here.
    if (!aiRailConfigured_) {
        aiRailConfigured_ = true;
        aiRail_->isCompact = false;
        aiRail_->isCollapsible = false;
        aiRail_->isExpanded =
            !AppPreferences::defaults().boolValue(QString::fromLatin1(AIActionRailView::insideCollapsedKey));
        aiRail_->rebuildButtons();
    }
    QWidget* root = window_.get();
    CaptureToolbarButton* button = toolbar_->aiRailButton();
    const QRect b(button->mapTo(root, QPoint()), button->size());
    const QSizeF size = aiRail_->preferredSize(false);
    // The rail's right edge lines up with the button's: an edge at 900 and a rail 260 wide give
    // 640. It then stays 12 inside the window, the right margin winning when both cannot be kept.
    double x = std::max(double(b.right() + 1) - size.width(), 12.0);
    x = std::min(x, root->width() - 12 - size.width());
    const double y = b.bottom() + 1 + 8;
    // Rounded outwards, so that a fractional preferred size does not cut off the last row or
    // column.
    aiRail_->setGeometry(QRectF(x, y, size.width(), size.height()).toAlignedRect());
    aiRail_->show();
    aiRail_->raise();
    aiRail_->setPresented(true, true);
}

// The one way to open or close the rail: the wish, the button and the click monitor change
// together. The monitor exists only while the rail is wanted, and asking twice for the same state
// does not install a second one.
void ScreenshotEditorWindowController::setAIActionRailVisible(bool visible) {
    aiRailVisible_ = visible;
    toolbar_->aiRailButton()->setToolActive(visible);
    toolbar_->aiRailButton()->updateAppearance();
    updateAIActionRail();
    if (visible && !clickMonitor_) {
        clickMonitor_ = new RailClickMonitor(this);
        qApp->installEventFilter(clickMonitor_);
    } else if (!visible && clickMonitor_) {
        qApp->removeEventFilter(clickMonitor_);
        // The call may come from the monitor's own event filter, so it must not be deleted on the
        // spot. The pointer is cleared so that the destructor does not touch it.
        clickMonitor_->deleteLater();
        clickMonitor_ = nullptr;
    }
}

void ScreenshotEditorWindowController::setBackgroundVisible(bool visible) {
    backgroundVisible_ = visible;
    backgroundPanel_->setVisible(visible);
    toolbar_->backgroundButton()->setToolActive(visible);
    toolbar_->backgroundButton()->updateAppearance();
    if (visible)
        backgroundPanel_->update(document_->presentation);
    // The panel takes its width from the canvas area, so the new layout must be in force before
    // the zoom and the floating pieces are worked out.
    if (QLayout* layout = window_->layout())
        layout->activate();
    if (isAutoFitting_)
        zoomToFit();
    recenterCanvas();
    canvas_->update();
}

// Runs when the window has accepted a close. The objects themselves stay until the destructor,
// which has to cope with either having been through here or not.
void ScreenshotEditorWindowController::tearDown() {
    if (closed_)
        return;
    // Set before the rest, so that anything below that leads back here returns at once, and the
    // key router stops passing keys to the canvas.
    closed_ = true;
    canvas_->commitTextEditing(false);
    resultFileSizeTask_.cancel();
    if (actionsObserver_) {
        NotificationCenter::defaultCenter().removeObserver(actionsObserver_);
        actionsObserver_ = 0;
    }
    setAIActionRailVisible(false);
    // The callback is moved to a local first because it may delete this controller, and with it
    // the member that would be running. Nothing after the call may touch the object.
    std::function<void()> closed = std::move(onClose);
    onClose = nullptr;
    if (closed)
        closed();
}

// Takes the same way as the user's own close, so shouldClose can still refuse it; the window is
// not certain to be closed on return.
void ScreenshotEditorWindowController::closeWindow() {
    window_->close();
}
