// The layout sweep: every window, pane, sheet, popover and card state the table names, opened on a real
// X server with a window manager and looked at as a user would: no text cut or over other text, no
// control outside its window or over another, no window larger than or reaching off its screen, and a
// title bar wide enough for its title. This process runs the rows on the 1920×1080 screen at scale 1;
// one test runs the same rows again on 1366×768 and at scale 2, each in a process of its own, and one the
// picker and the automatic scrolling session on a screen narrower than its setup bar and rail would like.

#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "ScopedServices.h"
#include "TempHome.h"
#include "TextLayoutCheck.h"
#include "ThreadSignal.h"
#include "X11TestDriver.h"
#include "ai/actions/ActionStore.h"
#include "ai/actions/ResultPanelController.h"
#include "ai/chat/AIChatImagePreviewWindowController.h"
#include "ai/chat/AIChatMessageImageViews.h"
#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/providers/AIChatContext.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/chatgpt/ChatGPTRuntimeLocator.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"
#include "ai/providers/chatgpt/ChatGPTTurnDirectory.h"
#include "ai/providers/models/ModelService.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationCustomColorPickerView.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/SaturationBrightnessView.h"
#include "app/HomeView.h"
#include "app/HomeWindowController.h"
#include "app/OnboardingWindowController.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "capture/chrome/CustomColorButton.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/ScreenshotFileNamePopoverViewController.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "capture/overlay/CaptureOverlayView.h"
#include "capture/overlay/CaptureWindow.h"
#include "cloud/APIClient.h"
#include "cloud/CloudAccountView.h"
#include "cloud/CloudAuthManager.h"
#include "cloud/MCPSettingsView.h"
#include "core/Analytics.h"
#include "core/KeychainStore.h"
#include "core/OnboardingProgress.h"
#include "editor/BackgroundArtwork.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "editor/ScreenshotEditorWindowController.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentAskPanelControls.h"
#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentCaptureOverlay.h"
#include "intelligent/IntelligentCaptureOverlayView.h"
#include "intelligent/IntelligentSuggestionMemory.h"
#include "intelligent/IntelligentSuggestionMemorySheet.h"
#include "intelligent/ScriptedContext.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryDetailPage.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "library/ScreenshotsWindowController.h"
#include "platform/CapturePermission.h"
#include "platform/Clock.h"
#include "platform/InputSynth.h"
#include "platform/LaunchInfo.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "scrolling/ScrollingCaptureOverlay.h"
#include "scrolling/ScrollingCapturePanelViews.h"
#include "scrolling/ScrollingCaptureSelectionView.h"
#include "scrolling/ScrollingCaptureSessionController.h"
#include "scrolling/ScrollingCaptureSource.h"
#include "scrolling/ScrollingFrames.h"
#include "settings/AIActionsSettingsView.h"
#include "settings/CaptureSettingsView.h"
#include "settings/ProvidersSettingsView.h"
#include "settings/SettingsWindowController.h"
#include "ui/ActionStatusHUD.h"
#include "ui/HUDState.h"
#include "ui/PopoverWindow.h"
#include "ui/SystemLabel.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMargins>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// What every row starts from: a fresh home and settings, a keyring of its own, no permission prompts and
// no browser.
struct SweepGround {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    SweepGround() {
        CapturePermission::setOverrideForTesting(true);
        InputSynth::setTrustOverrideForTesting(true);
        LaunchInfo::setArgumentsForTesting(QStringList{QStringLiteral("glintframe")});
        Workspace::setOpenUrlHandlerForTesting([](const QUrl&) { return true; });
        ActionStore::shared().load();
    }
    ~SweepGround() {
        if (OnboardingWindowController* onboarding = OnboardingWindowController::instance())
            onboarding->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Workspace::setOpenUrlHandlerForTesting({});
        LaunchInfo::setArgumentsForTesting(std::nullopt);
        InputSynth::setTrustOverrideForTesting(std::nullopt);
        CapturePermission::setOverrideForTesting(std::nullopt);
    }
};

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool isDecorated(const QWidget* window) {
    const Qt::WindowFlags flags = window->windowFlags();
    const Qt::WindowType type = window->windowType();
    return (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) && !flags.testFlag(Qt::FramelessWindowHint) &&
           !flags.testFlag(Qt::X11BypassWindowManagerHint) && !flags.testFlag(Qt::BypassWindowManagerHint);
}

// The frame the window manager put around a window, as it announces it on the window (in device pixels:
// left, right, top, bottom); none until it has framed it. Asked of the X server, not of Qt's cache,
// which can keep a frame measured while the window was being reparented.
std::optional<QMargins> frameExtents(QWidget* window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!xprop.waitForFinished(30000))
        return std::nullopt;
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    const qsizetype equals = out.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    const QStringList parts = out.mid(equals + 1).split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    const qreal ratio = window->devicePixelRatioF();
    const auto points = [&](int i) { return int(std::ceil(parts[i].trimmed().toInt() / ratio)); };
    return QMargins(points(0), points(2), points(1), points(3));
}

// Where the window's client area is, in points, as the X server has it now.
std::optional<QRect> serverGeometry(QWidget* window) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    if (!info.waitForFinished(30000))
        return std::nullopt;
    const QString out = QString::fromLatin1(info.readAllStandardOutput());
    const auto field = [&](const char* name) -> std::optional<int> {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name))).match(out);
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toInt();
    };
    const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y"), w = field("Width"),
               h = field("Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    const qreal ratio = window->devicePixelRatioF();
    return QRect(qRound(*x / ratio), qRound(*y / ratio), qRound(*w / ratio), qRound(*h / ratio));
}

// Everything the sweep finds wrong with one shown window; `uncovered` are widgets of other windows the
// window must leave in sight (a popover over the line it keeps up to date).
QStringList faultsOf(QWidget* window, const QList<QWidget*>& uncovered = {}) {
    QStringList out;
    if (!QTest::qWaitForWindowExposed(window, 5000))
        return {QStringLiteral("%1 was never shown").arg(TextLayoutCheck::describe(window))};
    // A decorated window is judged with the frame the window manager gives it.
    std::optional<QMargins> extents;
    if (isDecorated(window) &&
        !waitUntil([&] { return (extents = frameExtents(window)) && !extents->isNull(); }, 30000))
        out << QStringLiteral("%1 got no frame from the window manager").arg(TextLayoutCheck::describe(window));
    settle();
    // Judged where the window is: on a busy machine Qt hears of the window manager's placement a while
    // after the manager has framed the window.
    if (extents && !waitUntil(
                       [&] {
                           const std::optional<QRect> seen = serverGeometry(window);
                           // A point either way: at scale 2 an odd device pixel rounds either way.
                           return seen && (seen->topLeft() - window->geometry().topLeft()).manhattanLength() <= 2;
                       },
                       30000))
        out << QStringLiteral("%1 is not where Qt thinks it is").arg(TextLayoutCheck::describe(window));
    out << TextLayoutCheck::faults(window, TextLayoutCheck::describeControl);
    out << TextLayoutCheck::controlFaults(window);
    const QScreen* screen = window->screen();
    QRect frame = extents ? window->geometry().marginsAdded(*extents) : window->frameGeometry();
    // At twice the scale a frame edge at an odd device pixel rounds outwards in points on both sides.
    if (window->devicePixelRatioF() > 1)
        frame.adjust(0, 0, -1, -1);
    if (screen) {
        const QRect bounds = screen->geometry();
        if (frame.width() > bounds.width() || frame.height() > bounds.height())
            out << QStringLiteral("the window is %1×%2 on a %3×%4 screen")
                       .arg(frame.width())
                       .arg(frame.height())
                       .arg(bounds.width())
                       .arg(bounds.height());
        else if (!bounds.contains(frame))
            out << QStringLiteral("the window reaches off the screen (%1,%2 %3×%4)")
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height());
    }
    if (isDecorated(window) && !window->windowTitle().isEmpty()) {
        // The title bar: the title in bold beside the window manager's buttons.
        QFont bold = QApplication::font();
        bold.setBold(true);
        const int needed = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + 100;
        if (frame.width() < needed)
            out << QStringLiteral("the title bar is %1 px wide, “%2” needs %3")
                       .arg(frame.width())
                       .arg(window->windowTitle())
                       .arg(needed);
    }
    for (QWidget* w : uncovered) {
        const QRect seen(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (frame.intersects(seen))
            out << QStringLiteral("the window covers %1").arg(TextLayoutCheck::describe(w));
    }
    return out;
}

// A click in the middle of a widget, as the mouse sends it: X works in device pixels.
void clickAt(const QWidget* widget, QPoint local) {
    const QPoint at = widget->mapToGlobal(local) * widget->devicePixelRatioF();
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}
void clickOn(const QWidget* widget) {
    clickAt(widget, widget->rect().center());
}

// The shown window of a kind, once one is up; none when none came.
template <typename Window> Window* shownWindow() {
    Window* shown = nullptr;
    (void)waitUntil(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<Window*>(top); window && window->isVisible())
                    shown = window;
            return shown != nullptr;
        },
        30000);
    return shown;
}

#define EXPECT_LAYS_OUT_CLEAN(window, ...) EXPECT_EQ(faultsOf(window, ##__VA_ARGS__).join(u'\n').toStdString(), "")

struct Row {
    const char* name;
    std::function<void()> run;
};

// MARK: - Capture chrome

// The properties bar of each tool, alone and after the Text tool: a bar sized to what it shows, without
// the text tool's glass left over.
void propertiesBars() {
    const AnnotationStyle style = AnnotationStyle::makeDefault(AnnotationStyle::palette()[0]);
    for (const AnnotationTool tool : allAnnotationTools()) {
        SCOPED_TRACE(annotationToolRawValue(tool).toStdString());
        QWidget fresh(nullptr, Qt::FramelessWindowHint);
        auto* freshBar = new CapturePropertiesBarView(&fresh);
        freshBar->configure(std::nullopt, tool, style, 1);
        QWidget used(nullptr, Qt::FramelessWindowHint);
        auto* usedBar = new CapturePropertiesBarView(&used);
        usedBar->configure(std::nullopt, AnnotationTool::text, style, 1);
        used.show();
        settle();
        usedBar->configure(std::nullopt, tool, style, 1);
        for (auto [window, bar] : {std::pair{&fresh, freshBar}, std::pair{&used, usedBar}}) {
            bar->resize(bar->sizeHint());
            window->resize(bar->size());
            window->move(100, 100);
            window->show();
        }
        EXPECT_LAYS_OUT_CLEAN(&used);
        EXPECT_EQ(usedBar->width(), freshBar->width()) << "glass left over from the Text tool";
    }
}

// The custom colour popover, opened again once a recent colour has been added: its parts side by side,
// none over another, the hex field whole.
void customColorPopover() {
    QWidget host(nullptr, Qt::FramelessWindowHint);
    auto* bar = new CapturePropertiesBarView(&host);
    bar->configure(std::nullopt, AnnotationTool::arrow, AnnotationStyle::makeDefault(AnnotationStyle::palette()[0]), 1);
    bar->resize(bar->sizeHint());
    host.resize(bar->size());
    host.move(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const auto open = [&] {
        clickOn(bar->customColorButton());
        return waitUntil([&] { return bar->colorPopover()->isVisible(); }, 30000);
    };
    ASSERT_TRUE(open());
    EXPECT_LAYS_OUT_CLEAN(bar->colorPopover());
    bar->colorPopover()->hide();
    AnnotationColorPreferences::recordRecentCustomColor(QColor(12, 200, 140));
    ASSERT_TRUE(open());
    EXPECT_LAYS_OUT_CLEAN(bar->colorPopover());
    bar->colorPopover()->hide();
}

// The custom colour popover while its first recent colour arrives: a pick in the square adds the row of
// recent colours to the open popover, which must make room for it rather than squeeze the square, the
// hue slider and the hex field over each other.
void customColorPopoverGainsARecentColour() {
    UserDefaults::standard().remove(AnnotationColorPreferences::recentCustomColorsKey);
    QWidget host(nullptr, Qt::FramelessWindowHint);
    auto* bar = new CapturePropertiesBarView(&host);
    bar->configure(std::nullopt, AnnotationTool::arrow, AnnotationStyle::makeDefault(AnnotationStyle::palette()[0]), 1);
    bar->resize(bar->sizeHint());
    host.resize(bar->size());
    host.move(300, 120);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    clickOn(bar->customColorButton());
    ASSERT_TRUE(waitUntil([&] { return bar->colorPopover()->isVisible(); }, 30000));
    auto* picker = qobject_cast<AnnotationCustomColorPickerView*>(bar->colorPopover()->contentWidget());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->recentSwatches().isEmpty());
    clickAt(picker->saturationBrightnessView(), QPoint(picker->saturationBrightnessView()->width() * 3 / 4,
                                                       picker->saturationBrightnessView()->height() / 4));
    ASSERT_TRUE(
        waitUntil([&] { return picker->recentSwatches().size() == 1 && picker->recentLabel()->isVisible(); }, 30000));
    ASSERT_TRUE(bar->colorPopover()->isVisible());
    EXPECT_LAYS_OUT_CLEAN(bar->colorPopover());
    bar->colorPopover()->hide();
}

// The overlay's own full-screen window around a selection, with the bar of each tool: the toolbar and
// the bar stay on the screen and their words are whole.
void overlayBarsPerTool() {
    CaptureEngine::shared().setPermissionCheckForTesting([] { return true; });
    CaptureEngine::shared().startCapture(CaptureSelectionMode::area);
    const auto overlay = [] { return qobject_cast<CaptureOverlayController*>(CaptureEngine::shared().overlay()); };
    ASSERT_TRUE(waitUntil(
        [&] { return overlay() && !overlay()->views().isEmpty() && overlay()->views().first()->isVisible(); }, 30000));
    CaptureOverlayView* view = overlay()->views().first();
    QWidget* window = view->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A selection in the lower half, so the bars below it have the least room.
    const QRect screen = window->screen()->geometry();
    const qreal ratio = window->devicePixelRatioF();
    const QPoint from = QPoint(screen.width() / 4, screen.height() / 2) * ratio;
    const QPoint to = QPoint(screen.width() * 3 / 4, screen.height() * 7 / 8) * ratio;
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    xdotool({QStringLiteral("mousemove"), QString::number((from.x() + to.x()) / 2),
             QString::number((from.y() + to.y()) / 2)});
    xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()), QStringLiteral("mouseup"),
             QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return view->selectionRect() && view->toolbarView()->isVisible(); }, 30000));
    for (const AnnotationTool tool : allAnnotationTools()) {
        SCOPED_TRACE(annotationToolRawValue(tool).toStdString());
        CaptureToolbarButton* button = view->toolbarView()->toolButtons().value(tool);
        if (!button)
            continue;
        clickOn(button);
        ASSERT_TRUE(waitUntil([&] { return view->activeTool() == tool; }, 30000));
        EXPECT_LAYS_OUT_CLEAN(window);
        for (QWidget* bar :
             {static_cast<QWidget*>(view->toolbarView()), static_cast<QWidget*>(view->propertiesBarView())}) {
            if (!bar->isVisible())
                continue;
            const QRect seen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
            EXPECT_TRUE(screen.contains(seen))
                << TextLayoutCheck::describe(bar).toStdString() << " reaches off the screen";
        }
    }
    overlay()->close();
    CaptureEngine::shared().discardActiveCapture();
    CaptureEngine::shared().setPermissionCheckForTesting(nullptr);
}

// A left-button drag between two points of the screen (in points), as a hand does it.
void dragOnScreen(const QWidget* on, QPoint from, QPoint to) {
    const qreal ratio = on->devicePixelRatioF();
    from *= ratio;
    to *= ratio;
    const QPoint mid = (from + to) / 2;
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    xdotool({QStringLiteral("mousemove"), QString::number(mid.x()), QString::number(mid.y())});
    xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()), QStringLiteral("mouseup"),
             QStringLiteral("1")});
}

// What a widget covers on the screen, as a user sees it.
QRect onScreen(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Intelligent capture's ask panel beside a selection, once a question has been answered at length: the
// panel with its transcript, the answer's actions and the question field stays on the screen, its words
// whole.
void intelligentAskPanel() {
    CaptureEngine::shared().setPermissionCheckForTesting([] { return true; });
    const auto cleanUp = qScopeGuard([] {
        if (auto* overlay = qobject_cast<IntelligentCaptureOverlay*>(CaptureEngine::shared().intelligentOverlay()))
            overlay->close();
        CaptureEngine::shared().setPermissionCheckForTesting(nullptr);
    });
    CaptureEngine::shared().startIntelligentCapture();
    const auto overlay = [] {
        return qobject_cast<IntelligentCaptureOverlay*>(CaptureEngine::shared().intelligentOverlay());
    };
    ASSERT_TRUE(waitUntil([&] { return overlay() && !overlay()->views().isEmpty(); }, 30000));
    auto provider = std::make_shared<ScriptedChatProvider>();
    for (IntelligentCaptureOverlayView* view : overlay()->views()) {
        view->quickChatHooks.historyStore = nullptr;
        view->quickChatHooks.recordRegion = nullptr;
        view->quickChatHooks.makeContext = [provider](const QByteArray& png) { return scriptedContext(provider, png); };
    }
    IntelligentCaptureOverlayView* view = overlay()->views().first();
    ASSERT_TRUE(waitUntilShownOnScreen(view->window()));
    // A selection on the right half, low down: the panel has the least room beside and below it.
    const QRect screen = view->window()->screen()->geometry();
    dragOnScreen(view, screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 2),
                 screen.topLeft() + QPoint(screen.width() * 4 / 5, screen.height() * 5 / 6));
    ASSERT_TRUE(waitUntil([&] { return view->panel() != nullptr; }, 30000));
    QPointer<IntelligentAskPanelView> panel = view->panel();
    // The first request asks for one-click prompts.
    ASSERT_TRUE(waitUntil([&] { return !provider->requests.isEmpty(); }, 30000));
    provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Summarize the planning board\nTYPE: text")));
    provider->writer().finish();
    ASSERT_TRUE(waitUntil([&] { return panel && panel->suggestionButtons()[0]->isEnabled(); }, 30000));
    {
        SCOPED_TRACE("before the question");
        EXPECT_LAYS_OUT_CLEAN(view->window());
    }
    panel->questionField()->setPlainText(
        QStringLiteral("Which of these milestones are late, and who owns each of them on the board?"));
    panel->questionField()->onSubmit();
    ASSERT_TRUE(waitUntil([&] { return provider->requests.size() == 2; }, 30000));
    QString answer = QStringLiteral("**Three milestones are late:**\n\n");
    for (const char* line : {"Payments migration — owned by the Payments team, two weeks behind.",
                             "Onboarding redesign — owned by Growth, waiting for the copy review.",
                             "Developer portal — owned by Developer Experience, blocked on the API freeze."})
        answer += QStringLiteral("- ") + QString::fromUtf8(line) + QLatin1Char('\n');
    answer += QStringLiteral("\nThe other milestones on the board are on track; the next review is on Thursday.");
    provider->writer().yield(AIStreamEvent::makeText(answer));
    provider->writer().finish();
    ASSERT_TRUE(waitUntil([&] { return panel && panel->copyButton()->isVisible(); }, 30000));
    {
        SCOPED_TRACE("answered");
        EXPECT_LAYS_OUT_CLEAN(view->window());
        EXPECT_TRUE(panel->transcript()->toPlainText().contains(QStringLiteral("Developer portal")));
        EXPECT_TRUE(screen.contains(onScreen(panel))) << "the panel reaches off the screen";
    }
}

// The suggestion memory sheet, opened from the Capture settings over the Settings window, with prompts
// remembered from several applications and languages.
void suggestionMemorySheet() {
    // The history the program opens at launch, here the row's own.
    QTemporaryDir folder;
    ScopedServices services(folder.filePath(QStringLiteral("history.sqlite")));
    const HistoryStore* store = services.openHistory();
    ASSERT_TRUE(store);
    ASSERT_EQ(CaptureEngine::shared().historyStore(), store);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<std::tuple<const char*, const char*, const char*, int>> prompts{
        {"Summarise this page in three bullet points for the weekly team update", "org.gnome.TextEditor", "en", 1},
        {"Übersetze den markierten Absatz ins Englische, Fachbegriffe bleiben", "firefox", "de", 3},
        {"Explain this error message", "org.gnome.Terminal", "en", 2},
        {"Extract the table as CSV", "libreoffice-calc", "en", 5},
    };
    for (const auto& [prompt, app, language, days] : prompts) {
        const std::optional<SuggestionMemoryEvent> event =
            IntelligentSuggestionMemory::makeEvent(QString::fromUtf8(prompt), {}, QString::fromLatin1(language),
                                                   QString::fromLatin1(app), {}, now.addDays(-days));
        ASSERT_TRUE(event) << prompt;
        IntelligentSuggestionMemory::record(store, *event);
    }
    SettingsWindowController controller;
    controller.showWindow();
    controller.select(SettingsTab::capture, false);
    auto* pane = qobject_cast<CaptureSettingsView*>(controller.pane(SettingsTab::capture));
    ASSERT_TRUE(pane);
    QPushButton* button = pane->showSuggestionMemoryButton();
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return frameExtents(controller.window()).value_or(QMargins()) != QMargins(); }, 30000));
    // Scrolled into sight once the pane is laid out, as a user scrolls to it.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget* w = button->parentWidget(); w; w = w->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(w))
                    scroll->ensureWidgetVisible(button);
            settle();
            return onScreen(controller.window()).contains(onScreen(button));
        },
        30000));
    clickOn(button);
    auto* sheet = shownWindow<IntelligentSuggestionMemorySheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->habits().size(), prompts.size());
    EXPECT_LAYS_OUT_CLEAN(sheet);
    sheet->close();
    controller.window()->close();
}

// The frame stream of a scrolling capture, fed by the row instead of the screen.
class SweepFrameSource final : public ScrollingCaptureSource {
public:
    explicit SweepFrameSource(std::shared_ptr<ScrollingCaptureFrameBuffer> frames) : frames_(std::move(frames)) {}
    void start() override {}
    void stop() override { frames_->finish(); }
    double scale() const override { return 1.0; }
    std::shared_ptr<ScrollingCaptureFrameBuffer> frames() const override { return frames_; }

private:
    std::shared_ptr<ScrollingCaptureFrameBuffer> frames_;
};

// The words the session's panels paint themselves, as a user sees them: every panel (the preview, the
// rail, the ring's strips and its caption) clear of the others, and every text whole, inside its panel,
// fitting the room it is painted in and clear of the panel's other texts.
QStringList sessionPanelFaults(ScrollingCaptureSessionController* session) {
    struct Panel {
        QString name;
        QRect frame;
        QList<ScrollingCapturePanelText> texts; // global
    };
    QList<Panel> panels;
    for (QWidget* view : {static_cast<QWidget*>(session->previewView()), static_cast<QWidget*>(session->railView())}) {
        if (!view->isVisible())
            continue;
        Panel panel{TextLayoutCheck::describe(view), onScreen(view), {}};
        const QList<ScrollingCapturePanelText> texts =
            view == session->previewView() ? session->previewView()->texts() : session->railView()->texts();
        for (ScrollingCapturePanelText text : texts) {
            text.rect.translate(panel.frame.topLeft());
            panel.texts << text;
        }
        panels << panel;
    }
    const std::optional<ScrollingCapturePanelText> caption = session->borderView()->captionText();
    for (const QRect& piece : session->borderView()->pieceFrames()) {
        Panel panel{QStringLiteral("the ring"), piece, {}};
        if (caption && piece.contains(caption->rect.center())) {
            panel.name = QStringLiteral("the caption");
            panel.texts << *caption;
        }
        panels << panel;
    }
    QStringList out;
    for (int i = 0; i < panels.size(); ++i) {
        const Panel& panel = panels[i];
        for (int j = i + 1; j < panels.size(); ++j)
            if (panel.frame.intersects(panels[j].frame))
                out << QStringLiteral("%1 lies over %2").arg(panel.name, panels[j].name);
        for (int t = 0; t < panel.texts.size(); ++t) {
            const ScrollingCapturePanelText& text = panel.texts[t];
            const QString who = QStringLiteral("%1 in %2").arg(text.text, panel.name);
            if (text.shown != text.text)
                out << QStringLiteral("%1 shows only “%2”").arg(who, text.shown);
            if (!panel.frame.contains(text.rect))
                out << QStringLiteral("%1 is cut by its panel").arg(who);
            // Painted at fractional positions: measured as the painter lays the line out.
            const bool wraps = text.flags & Qt::TextWordWrap;
            const int needed = int(std::ceil(QFontMetricsF(text.font).horizontalAdvance(text.text)));
            out << TextLayoutCheck::fitFaults(who, text.text, text.font, wraps, text.rect.size(), needed);
            for (int u = t + 1; u < panel.texts.size(); ++u)
                if (text.rect.intersects(panel.texts[u].rect))
                    out << QStringLiteral("“%1” overlaps “%2” in %3").arg(text.text, panel.texts[u].text, panel.name);
        }
    }
    return out;
}

// A scrolling capture as the sweep runs it: the frames come from the row instead of the screen, and
// automatic mode's wheel steps move the row's page instead of the window under the area.
class SweepScrollingCapture {
public:
    SweepScrollingCapture() {
        ScrollingCaptureSource::setFactoryForTesting([stream = stream_](QScreen*, const QRectF&) {
            *stream = std::make_shared<ScrollingCaptureFrameBuffer>();
            return std::make_unique<SweepFrameSource>(*stream);
        });
        ScrollingCaptureSessionController::AutoScrollInput input;
        input.isAvailable = [] { return true; };
        input.pointer = [] { return std::optional<QPoint>(); };
        input.warp = [](const QPoint&) { return false; };
        input.wheel = [page = page_](int) {
            // The page is grabbed twice after each step (it has finished painting), both grabs
            // stamped after the step.
            QTimer::singleShot(0, qApp, [page] {
                if (!page->frames)
                    return;
                page->offset += page->step;
                for (int i = 0; i < 2; ++i)
                    page->frames->push(textFrame(page->offset, page->size.height(), page->size.width(),
                                                 Clock::shared().monotonicMs() + 1));
            });
            return true;
        };
        ScrollingCaptureSessionController::setAutoScrollInputForTesting(input);
        CaptureEngine::shared().setPermissionCheckForTesting([] { return true; });
        CaptureEngine::shared().startScrollingCapture();
    }
    ~SweepScrollingCapture() {
        if (ScrollingCaptureSessionController* open = session())
            open->close();
        if (auto* overlay = qobject_cast<ScrollingCaptureOverlay*>(CaptureEngine::shared().scrollingOverlay()))
            overlay->close();
        CaptureEngine::shared().setPermissionCheckForTesting(nullptr);
        ScrollingCaptureSessionController::setAutoScrollInputForTesting(std::nullopt);
        ScrollingCaptureSource::setFactoryForTesting(nullptr);
    }

    // The picker, shown on the screen; none when it never came.
    ScrollingCaptureSelectionView* picker() const {
        const auto overlay = [] {
            return qobject_cast<ScrollingCaptureOverlay*>(CaptureEngine::shared().scrollingOverlay());
        };
        if (!waitUntil([&] { return overlay() && !overlay()->windows().isEmpty(); }, 30000))
            return nullptr;
        auto* view = qobject_cast<ScrollingCaptureSelectionView*>(overlay()->windows().first()->contentView());
        return view && waitUntilShownOnScreen(view->window()) ? view : nullptr;
    }
    // Drags the area to scroll near the screen's lower right corner, at least as large as the picker takes
    // on a narrow screen; true once the picker holds it.
    bool pickArea(ScrollingCaptureSelectionView* view) const {
        const QRect screen = view->window()->screen()->geometry();
        const QPoint from = screen.topLeft() + QPoint(std::min(screen.width() * 3 / 5, screen.width() - 184),
                                                      std::min(screen.height() / 2, screen.height() - 184));
        const QPoint to = screen.topLeft() + QPoint(screen.width() - 24, screen.height() - 24);
        dragOnScreen(view, from, to);
        return waitUntil([&] { return view->selectionRect() && view->setupBar()->isVisible(); }, 30000);
    }
    // The session once it has its frame stream, and its first frame, of the area `size` of the page; none
    // when it never started capturing.
    ScrollingCaptureSessionController* startCapturing(const QSize& size) {
        if (!waitUntil([&] { return session() && *stream_; }, 30000))
            return nullptr;
        page_->size = size;
        page_->step = size.height() / 4;
        page_->frames = *stream_;
        // Two grabs that agree make the first frame.
        for (int i = 0; i < 2; ++i)
            page_->frames->push(textFrame(0, size.height(), size.width(), i * 30));
        if (!waitUntil([&] { return session()->state() == ScrollingCaptureSessionController::State::capturing; },
                       30000))
            return nullptr;
        return session();
    }
    std::shared_ptr<ScrollingCaptureFrameBuffer> frames() const { return *stream_; }
    static ScrollingCaptureSessionController* session() {
        return qobject_cast<ScrollingCaptureSessionController*>(CaptureEngine::shared().scrollingSession());
    }

private:
    struct Page {
        std::shared_ptr<ScrollingCaptureFrameBuffer> frames;
        QSize size;
        int step = 0;
        int offset = 0;
    };
    // Shared with the factory and the wheel, which outlive a failed assertion until the destructor.
    std::shared_ptr<std::shared_ptr<ScrollingCaptureFrameBuffer>> stream_ =
        std::make_shared<std::shared_ptr<ScrollingCaptureFrameBuffer>>();
    std::shared_ptr<Page> page_ = std::make_shared<Page>();
};

// The session's panels as they are shown now: each window clean, the words they paint whole.
QStringList sessionFaults(ScrollingCaptureSessionController* session) {
    QStringList out;
    for (QWidget* panel : {static_cast<QWidget*>(session->previewView()), static_cast<QWidget*>(session->railView())})
        if (panel && panel->isVisible())
            out << faultsOf(panel);
    if (!session->railView()->isVisible())
        out << QStringLiteral("the rail is not shown");
    out << sessionPanelFaults(session);
    return out;
}

// The stream breaks off: the session ends with an error, its rail offering what was captured and its
// message over several lines.
void breakOffTheStream(const SweepScrollingCapture& capture, ScrollingCaptureSessionController* session) {
    capture.frames()->finish();
    ASSERT_TRUE(waitUntil([&] { return session->state() == ScrollingCaptureSessionController::State::error; }, 30000));
    SCOPED_TRACE("the stream broke off");
    EXPECT_TRUE(session->railView()->button(QStringLiteral("Open What Was Captured")));
    EXPECT_EQ(sessionFaults(session).join(u'\n').toStdString(), "");
}

// The picker with its area picked: the setup bar whole, on the screen and clear of the label.
void expectPickerClean(ScrollingCaptureSelectionView* view) {
    SCOPED_TRACE("picking the area");
    EXPECT_LAYS_OUT_CLEAN(view->window());
    EXPECT_TRUE(view->window()->screen()->geometry().contains(onScreen(view->setupBar())))
        << "the setup bar reaches off the screen";
    ASSERT_TRUE(view->labelFrame());
    EXPECT_FALSE(view->labelFrame()->intersects(QRectF(view->setupBar()->geometry())))
        << "the setup bar lies over the label “Select the scrollable area”";
}

// A scrolling capture from the picker to its end: the setup bar under an area near the screen's lower
// right corner, then the session's preview and control rail while it captures and after the stream
// broke off (the rail with its message over several lines), with the words the panels paint.
void scrollingCapture() {
    SweepScrollingCapture capture;
    ScrollingCaptureSelectionView* view = capture.picker();
    ASSERT_TRUE(view);
    ASSERT_TRUE(capture.pickArea(view));
    expectPickerClean(view);
    const QSize area = view->selectionRect()->size().toSize();
    clickOn(view->setupBar()->startButton());
    ScrollingCaptureSessionController* session = capture.startCapturing(area);
    ASSERT_TRUE(session);
    {
        SCOPED_TRACE("capturing");
        EXPECT_EQ(sessionFaults(session).join(u'\n').toStdString(), "");
    }
    breakOffTheStream(capture, session);
}

// The same session in automatic mode, started with the picker's key: its panels while it scrolls by
// itself and has stitched what the steps brought, once Pause on the rail stopped it, and after the
// stream broke off.
void automaticScrollingCapture() {
    SweepScrollingCapture capture;
    ScrollingCaptureSelectionView* view = capture.picker();
    ASSERT_TRUE(view);
    ASSERT_TRUE(capture.pickArea(view));
    expectPickerClean(view);
    const QSize area = view->selectionRect()->size().toSize();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ScrollingCaptureSessionController* session = capture.startCapturing(area);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->isAutomatic());
    ASSERT_TRUE(waitUntil([&] { return session->capturedHeight() > area.height(); }, 30000))
        << "the automatic steps stitched nothing";
    {
        SCOPED_TRACE("scrolling by itself");
        EXPECT_EQ(session->railView()->actionTitles(),
                  (QStringList{QStringLiteral("Stop & Open Editor"), QStringLiteral("Pause Auto Scroll")}));
        EXPECT_EQ(sessionFaults(session).join(u'\n').toStdString(), "");
    }
    CaptureToolbarButton* pause = session->railView()->button(QStringLiteral("Pause Auto Scroll"));
    ASSERT_TRUE(pause);
    clickOn(pause);
    ASSERT_TRUE(waitUntil([&] { return session->state() == ScrollingCaptureSessionController::State::paused; }, 30000))
        << "Pause on the rail did not stop the automatic scrolling";
    {
        SCOPED_TRACE("paused");
        EXPECT_TRUE(session->railView()->button(QStringLiteral("Continue Auto Scroll")));
        EXPECT_EQ(sessionFaults(session).join(u'\n').toStdString(), "");
    }
    breakOffTheStream(capture, session);
}

// MARK: - Windows

void home() {
    HomeWindowController controller;
    controller.showWindow();
    EXPECT_LAYS_OUT_CLEAN(controller.window());
}

// The alert as the program shows it (a warning box with the message as plain text).
void signInFailedAlert() {
    for (const QString& message : {QStringLiteral("This sign-in link has expired. Sign in again."),
                                   QStringLiteral("Sign-in was not completed. Please try again.")}) {
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Sign-In Failed"), message, QMessageBox::Ok);
        alert.setTextFormat(Qt::PlainText);
        alert.show();
        EXPECT_LAYS_OUT_CLEAN(&alert);
    }
}

void onboardingPages() {
    for (const OnboardingStep step : OnboardingSteps::allCases()) {
        SCOPED_TRACE(OnboardingSteps::rawValue(step));
        OnboardingWindowController::show(step);
        OnboardingWindowController* onboarding = OnboardingWindowController::instance();
        ASSERT_TRUE(onboarding);
        ASSERT_TRUE(waitUntil([&] { return onboarding->step() == step; }, 30000));
        EXPECT_LAYS_OUT_CLEAN(onboarding->window());
    }
    OnboardingWindowController::instance()->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The onboarding's ChatGPT set-up sheet over the page that opens it.
void onboardingSheets() {
    OnboardingWindowController::show(OnboardingStep::welcome);
    OnboardingWindowController* onboarding = OnboardingWindowController::instance();
    ASSERT_TRUE(onboarding);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(onboarding->window()));
    ChatGPTSetupSheetController::presentOn(onboarding->window());
    auto* sheet = shownWindow<QDialog>();
    ASSERT_TRUE(sheet);
    EXPECT_LAYS_OUT_CLEAN(sheet);
    sheet->close();
    onboarding->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The ChatGPT set-up sheet once every check has passed, over the Settings window that opens it: the
// three done steps and the "3 of 3 complete" line between the description and the steps.
void chatGPTSetupSheetComplete() {
    QTemporaryDir folder;
    const QString scenario = folder.filePath(QStringLiteral("scenario.json"));
    {
        const auto result = [](const QJsonValue& value) { return QJsonObject{{QStringLiteral("result"), value}}; };
        const QJsonObject account{{QStringLiteral("type"), QStringLiteral("chatgpt")},
                                  {QStringLiteral("email"), QStringLiteral("ada.lovelace@example.com")},
                                  {QStringLiteral("planType"), QStringLiteral("plus")}};
        QJsonArray models;
        for (int i = 0; i < 3; ++i)
            models.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
                                      {QStringLiteral("displayName"), QStringLiteral("M%1").arg(i)},
                                      {QStringLiteral("supportedReasoningEfforts"), QJsonArray{}},
                                      {QStringLiteral("isDefault"), i == 0}});
        const QJsonObject methods{
            {QStringLiteral("account/read"), result(QJsonObject{{QStringLiteral("account"), account}})},
            {QStringLiteral("model/list"), result(QJsonObject{{QStringLiteral("data"), models}})}};
        QFile file(scenario);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("log"), folder.filePath(QStringLiteral("log.jsonl"))},
                                             {QStringLiteral("methods"), methods}})
                       .toJson());
    }
    const QByteArray runtimePath = qgetenv(ChatGPTRuntimeLocator::pathVariable);
    qputenv(ChatGPTRuntimeLocator::pathVariable, GF_FAKE_AGENT_RUNTIME);
    qputenv("GF_FAKE_RUNTIME_SCENARIO", scenario.toUtf8());
    ChatGPTTurnDirectory::setBaseFolderForTesting(folder.filePath(QStringLiteral("turns")));
    std::unique_ptr<ChatGPTService> service = ChatGPTService::makeForTesting();
    const auto restore = qScopeGuard([&] {
        service->shutdown();
        ChatGPTTurnDirectory::setBaseFolderForTesting({});
        qputenv(ChatGPTRuntimeLocator::pathVariable, runtimePath);
        qunsetenv("GF_FAKE_RUNTIME_SCENARIO");
    });
    service->setAccountState(
        ChatGPTAccountState::connected(QStringLiteral("ada.lovelace@example.com"), QStringLiteral("plus")));
    SettingsWindowController settings;
    settings.showWindow();
    settings.select(SettingsTab::providers, false);
    ChatGPTSetupSheetController sheet(service.get());
    sheet.present(settings.window());
    ASSERT_TRUE(waitUntil([&] { return sheet.progressText() == QStringLiteral("3 of 3 complete"); }, 30000))
        << "now: " << sheet.progressText().toStdString();
    EXPECT_LAYS_OUT_CLEAN(sheet.window());
    const QRect over = settings.window()->frameGeometry();
    const QRect placed = sheet.window()->frameGeometry();
    EXPECT_TRUE(over.contains(placed.center()))
        << "the sheet opens over the window it belongs to, not at "
        << QStringLiteral("%1,%2").arg(placed.x()).arg(placed.y()).toStdString();
    sheet.closeSheet();
    settings.window()->close();
}

void settingsPanes() {
    SettingsWindowController controller;
    controller.showWindow();
    for (const SettingsTab tab : SettingsTabs::allCases()) {
        if (tab == SettingsTab::history) // the Library's, not a pane of this window
            continue;
        SCOPED_TRACE(SettingsTabs::rawValue(tab).toStdString());
        controller.select(tab, false);
        EXPECT_LAYS_OUT_CLEAN(controller.window());
    }
    controller.window()->close();
}

void providerPages() {
    SettingsWindowController controller;
    controller.showWindow();
    controller.select(SettingsTab::providers, false);
    auto* providers = qobject_cast<ProvidersSettingsView*>(controller.pane(SettingsTab::providers));
    ASSERT_TRUE(providers);
    ASSERT_TRUE(waitUntil([&] { return providers->keysLoaded(); }, 30000));
    for (const AIProviderID provider : AIProviders::allCases()) {
        SCOPED_TRACE(AIProviders::displayName(provider).toStdString());
        providers->showDetail(provider);
        EXPECT_LAYS_OUT_CLEAN(controller.window());
        providers->returnToList();
    }
    controller.window()->close();
}

// The cloud account once signed in, in the Settings window: the Account pane with a long address, both
// meters and the sharing choice, and the MCP pane that then offers to manage connections.
void signedInAccount() {
    FakeHttpServer server;
    server.on("GET", "/v1/quota",
              FakeHttpServer::Response{
                  200, {}, R"({"plan":"pro","used":1234,"limit":2000,"remaining":766,"resets_at":"x"})"});
    server.on("GET", "/v1/screenshots",
              FakeHttpServer::Response{
                  200, {}, R"({"storage":{"used_bytes":536870912,"limit_bytes":0,"remaining_bytes":0}})"});
    CloudAuthManager::shared().setAPIClientFactory([&server](std::optional<QString> token) {
        return APIClient(server.baseUrl(), QStringLiteral("device-1"), QStringLiteral("Test computer"), token);
    });
    SecretStore::shared().save(QString::fromLatin1(KeychainAccount::cloudSession), QStringLiteral("session-token"));
    UserDefaults::standard().setValue(QString::fromLatin1(CloudAuthManager::emailKey),
                                      QStringLiteral("ada.lovelace.analytical.engine@example.com"));
    UserDefaults::standard().setValue(QString::fromLatin1(CloudAuthManager::planKey), QStringLiteral("pro"));
    const auto signOut = qScopeGuard([] {
        SecretStore::shared().remove(QString::fromLatin1(KeychainAccount::cloudSession));
        UserDefaults::standard().remove(QString::fromLatin1(CloudAuthManager::emailKey));
        UserDefaults::standard().remove(QString::fromLatin1(CloudAuthManager::planKey));
        CloudAuthManager::shared().setAPIClientFactory({});
    });
    SettingsWindowController controller;
    controller.showWindow();
    controller.select(SettingsTab::account, false);
    auto* account = qobject_cast<CloudAccountView*>(controller.pane(SettingsTab::account));
    ASSERT_TRUE(account);
    ASSERT_TRUE(waitUntil(
        [&] {
            return account->signedInCard()->isVisible() && !account->isRefreshingUsage() &&
                   account->storageUsageLabel()->text() == QStringLiteral("512 MB of 1 GB");
        },
        30000))
        << account->storageUsageLabel()->text().toStdString();
    {
        SCOPED_TRACE("account");
        EXPECT_LAYS_OUT_CLEAN(controller.window());
    }
    controller.select(SettingsTab::mcp, false);
    auto* mcp = qobject_cast<MCPSettingsView*>(controller.pane(SettingsTab::mcp));
    ASSERT_TRUE(mcp);
    ASSERT_TRUE(waitUntil([&] { return mcp->heroAction() == MCPSettingsView::HeroAction::manageConnections; }, 30000));
    {
        SCOPED_TRACE("mcp");
        EXPECT_LAYS_OUT_CLEAN(controller.window());
    }
    controller.window()->close();
}

// An action set to a provider that cannot answer yet: the pop-up names it with its state.
void actionWithAnUnconfiguredProvider() {
    ScopedDefaults own;
    ActionStore store{&own.store()};
    ModelService models{&own.store()};
    AIAction action{QStringLiteral("sweep"),
                    QStringLiteral("Summarise"),
                    QStringLiteral("sparkles"),
                    QStringLiteral("Sum it up."),
                    AIProviders::rawValue(AIProviderID::glintframe),
                    std::nullopt,
                    std::nullopt,
                    false,
                    false};
    store.add(action);
    store.move(int(store.actions().size()) - 1, 0);
    AIActionsSettingsView pane(store, models);
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    pane.resize(std::min(640, room.width() - 40), std::min(720, room.height() - 80));
    pane.move(room.topLeft() + QPoint(20, 40));
    pane.show();
    pane.showDetailPage();
    ASSERT_TRUE(pane.providerPopUp()->currentText().contains(QStringLiteral("Not Configured")))
        << pane.providerPopUp()->currentText().toStdString();
    EXPECT_LAYS_OUT_CLEAN(&pane);
}

// The file-name popover leaves the preview it updates in sight.
void fileNamePopover() {
    CaptureSettingsView pane;
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    pane.resize(640, std::min(760, room.height() - 80));
    pane.move(room.topLeft() + QPoint(40, 40));
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QPushButton* button = pane.configureFileNameButton();
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, 30000));
    // Clicked where it is once the window manager has framed and placed the pane, and scrolled into
    // sight on a short screen.
    ASSERT_TRUE(waitUntil([&] { return frameExtents(&pane).value_or(QMargins()) != QMargins(); }, 30000));
    for (QWidget* w = button->parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w))
            scroll->ensureWidgetVisible(button);
    settle();
    clickOn(button);
    ASSERT_TRUE(waitUntil([&] { return pane.fileNamePopover() && pane.fileNamePopover()->isVisible(); }, 30000));
    EXPECT_LAYS_OUT_CLEAN(pane.fileNamePopover(), {pane.fileNamePreviewLabel()});
    pane.fileNamePopover()->close();
    EXPECT_LAYS_OUT_CLEAN(&pane);
}

// The status HUD in each of its states, with real-sized words.
void hudStates() {
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    const QString name = QStringLiteral("Summarise");
    const QString model = QStringLiteral("claude-sonnet-4-5-20250929");
    const QList<std::pair<const char*, HUDState>> states{
        {"analyzing", HUDState::analyzing(name, QStringLiteral("sparkles"), model)},
        {"extracting text", HUDState::extractingText(name, QStringLiteral("sparkles"), model)},
        {"uploading", HUDState::uploading(QStringLiteral("Screenshot 2026-12-15 at 16.10.02.png"))},
        {"generating", HUDState::generating(name, QStringLiteral("sparkles"), model,
                                            QStringLiteral("The screenshot shows a settings window with"), 120)},
        {"success", HUDState::success(name, QStringLiteral("Copied to clipboard"),
                                      QStringLiteral("The screenshot shows a settings window."), true)},
        {"saved", HUDState::saved(QStringLiteral("Saved to Pictures"), QUrl::fromLocalFile(QStringLiteral("/tmp")))},
        {"shared",
         HUDState::shared(name, QStringLiteral("Link copied"), QUrl(QStringLiteral("https://example.com/s/abc")))},
        {"error", HUDState::error(name,
                                  QStringLiteral("The provider refused the request: the model is overloaded right "
                                                 "now. Try again in a few minutes or choose another model."),
                                  true)},
    };
    for (const auto& [label, state] : states) {
        SCOPED_TRACE(label);
        hud.show(state);
        ASSERT_TRUE(waitUntil([&] { return hud.panel() && hud.panel()->isVisible(); }, 30000));
        EXPECT_LAYS_OUT_CLEAN(hud.panel());
    }
    hud.dismiss();
}

// Captures in the Library's history, each with a full-sized picture on disk and the text read from it;
// the newest first.
QList<CaptureSession> seedCaptures(const HistoryStore& store, int count, const QString& text = QString()) {
    store.clearAll();
    QDir().mkpath(store.imagesDirectoryPath());
    QList<CaptureSession> sessions;
    for (int i = 0; i < count; ++i) {
        CaptureSession s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        s.title = QStringLiteral("Quarterly planning board with the long names of every team, take %1").arg(i);
        s.mode = QStringLiteral("copy");
        s.imagePath = store.imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
        QImage image(1600, 1000, QImage::Format_RGB32);
        image.fill(QColor(40 * i, 120, 160));
        image.save(s.imagePath);
        s.width = 1600;
        s.height = 1000;
        s.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1));
        s.updatedAt = s.createdAt;
        s.ocrText = text;
        store.insertSession(s);
        sessions << s;
    }
    return sessions;
}

// Opens a capture's page the way a user does: a click on its tile in the grid.
HistoryDetailPage* openFromGrid(HistoryBrowserView* browser, const QString& sessionID) {
    HistoryGridView* grid = browser->gridView();
    clickAt(grid->viewport(), grid->visualRect(browser->gridModel()->indexOfSession(sessionID)).center());
    if (!waitUntil([&] { return browser->isShowingDetail() && browser->detailPage(); }, 30000))
        return nullptr;
    return browser->detailPage();
}

// The Library: the grid of captures, then one capture's page.
void library() {
    HistoryStore store;
    const QList<CaptureSession> sessions = seedCaptures(store, 3);
    ScreenshotsWindowController controller{[] { return HistoryStore(); }};
    controller.showWindow();
    HistoryBrowserView* browser = controller.browser();
    ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs().size() == 3; }, 30000));
    EXPECT_LAYS_OUT_CLEAN(controller.window());
    ASSERT_TRUE(openFromGrid(browser, sessions.first().id));
    EXPECT_LAYS_OUT_CLEAN(controller.window());
    controller.window()->close();
    store.clearAll();
}

// A capture's page with everything it can show: the picture, the text read from it, an AI result, a
// failed run and the chats that went on from it.
void libraryDetailPage() {
    HistoryStore store;
    const CaptureSession session =
        seedCaptures(store, 1,
                     QStringLiteral("Roadmap review — Platform, Payments, Growth and Developer Experience. Owners: "
                                    "every team lead. Next steps: agree the quarter's milestones."))
            .first();
    const QDateTime at = session.createdAt.addSecs(20);
    const auto run = [&](const char* name, const QString& result, std::optional<QString> error) {
        CaptureActionRecord record;
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.sessionID = session.id;
        record.actionID = QStringLiteral("summarise");
        record.actionName = QString::fromUtf8(name);
        record.actionIcon = QStringLiteral("sparkles");
        record.providerID = QStringLiteral("openrouter");
        record.model = QStringLiteral("anthropic/claude-sonnet-4-5-20250929");
        record.prompt = QStringLiteral("Summarise the board in three bullet points for the weekly update.");
        record.result = result;
        record.error = std::move(error);
        record.inputTokens = 1840;
        record.outputTokens = 212;
        record.costUSD = 0.0087;
        record.createdAt = at;
        store.addAction(record);
    };
    run("Summarise",
        QStringLiteral("- Four teams share one roadmap for the quarter.\n- Every lead owns their "
                       "milestones.\n- The next review agrees the dates."),
        std::nullopt);
    run("Translate to German", QString(),
        QStringLiteral("The provider refused the request: the model is overloaded right now. Try again in a few "
                       "minutes or choose another model."));
    AIChatSession chat{QUuid::createUuid().toString(QUuid::WithoutBraces),
                       QStringLiteral("Which team owns the payments milestones on this board?"),
                       QStringLiteral("The Payments team owns two of the four milestones shown on the board."),
                       QStringLiteral("Summarise"),
                       QStringLiteral("sparkles"),
                       QStringLiteral("openrouter"),
                       QStringLiteral("anthropic/claude-sonnet-4-5-20250929"),
                       QStringLiteral("Summarise the board in three bullet points for the weekly update."),
                       at,
                       at};
    AIChatMessage question;
    question.text = chat.title;
    AIChatMessage answer;
    answer.role = AIChatRole::assistant;
    answer.text = chat.preview;
    store.saveChat(chat, {question, answer}, session.id);

    ScreenshotsWindowController controller{[] { return HistoryStore(); }};
    controller.showWindow();
    HistoryBrowserView* browser = controller.browser();
    ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs().size() == 1; }, 30000));
    HistoryDetailPage* page = openFromGrid(browser, session.id);
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoadingRelated() && page->preview()->hasImage(); }, 30000));
    const QStringList shown = [&] {
        QStringList texts;
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page))
                texts << label->text();
        return texts;
    }();
    for (const QString& expected : {QStringLiteral("Translate to German"), chat.title})
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.contains(expected); }))
            << "the page shows " << expected.toStdString();
    EXPECT_LAYS_OUT_CLEAN(controller.window());
    // Scrolled down to the AI results and the chats, as a user reads on.
    for (QWidget* w = page->parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w))
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    {
        SCOPED_TRACE("scrolled to the end");
        EXPECT_LAYS_OUT_CLEAN(controller.window());
    }
    controller.window()->close();
    store.clearAll();
}

// The editor around a full-sized screenshot, with the bar of each tool after the Text tool's.
void editorTools() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    ScreenshotEditorWindowController controller(
        std::make_unique<ScreenshotEditorDocument>(image, AnnotationCanvas(QList<AnnotationItem>{}), 1), std::nullopt,
        std::nullopt, nullptr, ScreenshotOutputOptions{ScreenshotOutputFormat::png, ScreenshotCompression::none},
        ScreenshotEditorTool::select);
    controller.show();
    EXPECT_LAYS_OUT_CLEAN(controller.window());
    const auto& buttons = controller.toolbarView()->toolButtons();
    const auto choose = [&](ScreenshotEditorTool tool) {
        CaptureToolbarButton* button = buttons.value(tool);
        if (!button)
            return false;
        clickOn(button);
        return waitUntil([&] { return controller.toolbarView()->activeTool() == tool; }, 30000);
    };
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        if (it.key() == ScreenshotEditorTool::text || it.key() == ScreenshotEditorTool::crop)
            continue;
        SCOPED_TRACE(int(it.key()));
        ASSERT_TRUE(choose(ScreenshotEditorTool::text));
        ASSERT_TRUE(choose(it.key()));
        EXPECT_LAYS_OUT_CLEAN(controller.window());
        CapturePropertiesBarView* bar = controller.propertiesBarView();
        if (bar->isVisible()) {
            EXPECT_EQ(bar->width(), bar->sizeHint().width()) << "glass left over from the Text tool";
        }
    }
    controller.window()->close();
}

// The editor while it saves, and while a close waits for the save: the longer titles fit the title bar.
// The file's render is held on the pool until the row has looked.
void editorWhileItSaves() {
    QTemporaryDir folder;
    CaptureSaveLocationManager::setSaveDirectory(folder.path());
    // Shared with the pool thread, which may outlive a failed assertion below.
    const auto released = std::make_shared<ThreadSignal>();
    const auto rendersWaiting = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<void> release(nullptr, [released](void*) { released->raise(); });
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    auto document = std::make_unique<ScreenshotEditorDocument>(image, AnnotationCanvas(QList<AnnotationItem>{}), 1);
    document->setArtworkSource([released, rendersWaiting](const QString& name) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            ++*rendersWaiting;
            released->waitFor(std::chrono::minutes(2));
        }
        return BackgroundArtwork::image(name);
    });
    ScreenshotEditorWindowController controller(
        std::move(document), std::nullopt, std::nullopt, nullptr,
        ScreenshotOutputOptions{ScreenshotOutputFormat::png, ScreenshotCompression::none},
        ScreenshotEditorTool::select);
    controller.show();
    controller.canvasView()->applyPresentation(controller.document().presentation.applyingBackground(
        ScreenshotEditorBackground::wallpaper(ScreenshotEditorWallpaper::gradientGlow)));
    controller.saveOutput();
    ASSERT_TRUE(waitUntil([&] { return *rendersWaiting > 0; }, 30000)) << "the save is rendering";
    ASSERT_TRUE(controller.window()->windowTitle().contains(QStringLiteral("Saving…")));
    EXPECT_LAYS_OUT_CLEAN(controller.window());
    controller.window()->close();
    ASSERT_TRUE(controller.window()->windowTitle().contains(QStringLiteral("closes when saved")));
    EXPECT_LAYS_OUT_CLEAN(controller.window());
    released->raise();
    EXPECT_TRUE(waitUntil([&] { return controller.isClosed(); }, 30000)) << "it closed once saved";
    CaptureSaveLocationManager::reset();
    ActionStatusHUD::shared().dismiss();
}

// The chat as it opens, with its model options (the providers and, once something is typed, the
// models of every provider) and with the picker of captures to attach.
void chat() {
    AIChatContext context;
    context.actionName = QStringLiteral("New Chat");
    context.providerID = QStringLiteral("openrouter");
    context.model = QStringLiteral("vendor/model");
    AIChatWindowController window(context, std::nullopt);
    window.show();
    EXPECT_LAYS_OUT_CLEAN(&window);
    window.showModelOptions();
    ASSERT_TRUE(
        waitUntil([&] { return window.modelOptionsPopover() && window.modelOptionsPopover()->isVisible(); }, 30000));
    {
        SCOPED_TRACE("model options");
        PopoverWindow* popover = window.modelOptionsPopover();
        EXPECT_LAYS_OUT_CLEAN(popover);
        auto* options = qobject_cast<AIChatModelOptionsPopover*>(popover->contentWidget());
        ASSERT_TRUE(options);
        SCOPED_TRACE("searching every provider");
        options->searchField()->setText(QStringLiteral("a model name nobody has"));
        EXPECT_LAYS_OUT_CLEAN(popover);
        popover->close();
    }
    window.attachFromHistory();
    ASSERT_TRUE(
        waitUntil([&] { return window.historyPickerPopover() && window.historyPickerPopover()->isVisible(); }, 30000));
    {
        SCOPED_TRACE("captures to attach");
        EXPECT_LAYS_OUT_CLEAN(window.historyPickerPopover());
        window.historyPickerPopover()->close();
    }
    window.close();
}

// A picture in a chat message, opened in its preview window: the window holds the picture at its size
// where the screen has room, and stays on the screen where it has not.
void chatPicturePreview() {
    QImage picture(2400, 1600, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 2400, 1600);
        gradient.setColorAt(0, QColor(30, 90, 160));
        gradient.setColorAt(1, QColor(220, 140, 60));
        painter.fillRect(picture.rect(), gradient);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-300);
    AIChatMessage question;
    question.text = QStringLiteral("What does this chart show?");
    question.imagePNG = png;
    question.includesImageInRequest = true;
    question.createdAt = at;
    AIChatMessage answer;
    answer.role = AIChatRole::assistant;
    answer.text =
        QStringLiteral("The chart shows a colour ramp from blue at the top left to orange at the bottom right.");
    answer.createdAt = at.addSecs(5);
    answer.model = QStringLiteral("vendor/model");
    const AIChatSession session{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                question.text,
                                answer.text,
                                QStringLiteral("New Chat"),
                                QStringLiteral("sparkles"),
                                QStringLiteral("openrouter"),
                                QStringLiteral("vendor/model"),
                                question.text,
                                at,
                                answer.createdAt};
    AIChatContext context;
    context.actionName = session.actionName;
    context.providerID = session.providerID;
    context.model = session.model;
    AIChatWindowController window(context, std::nullopt, session, QList<AIChatMessage>{question, answer});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AIChatImageAttachmentView* image = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (AIChatImageAttachmentView* view : window.findChildren<AIChatImageAttachmentView*>())
                if (view->isVisible() && !view->shown().isNull())
                    image = view;
            return image != nullptr;
        },
        30000))
        << "the message shows its picture";
    clickOn(image);
    ASSERT_TRUE(waitUntil(
        [&] {
            AIChatImagePreviewWindowController* preview = image->previewWindowController();
            return preview && preview->isVisible() && preview->showsFullImage();
        },
        30000));
    EXPECT_LAYS_OUT_CLEAN(image->previewWindowController());
    image->previewWindowController()->close();
    window.close();
}

// The answer card with a long error: wrapped inside the card, the card on the screen.
void answerCardWithALongError() {
    ResultPanelController panel(QStringLiteral("Summarise"), QStringLiteral("claude-sonnet-4-5-20250929"),
                                QStringLiteral("sparkles"), {}, {}, {});
    QString error = QStringLiteral("The provider answered with an error: ");
    while (error.size() < 330)
        error += QStringLiteral("the request could not be completed because the upstream service is overloaded, ");
    panel.showError(error);
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    hud.show(HUDState::analyzing(QStringLiteral("Summarise"), QStringLiteral("sparkles"), QString()));
    hud.expand(panel.contentView(), panel.panelTitle(), false);
    ASSERT_TRUE(waitUntil([&] { return hud.panel() && hud.panel()->isVisible(); }, 30000));
    EXPECT_LAYS_OUT_CLEAN(hud.panel());
    hud.dismiss();
}

const QList<Row>& rows() {
    static const QList<Row> table{
        {"PropertiesBarPerTool", propertiesBars},
        {"CustomColorPopover", customColorPopover},
        {"CustomColorPopoverGainsARecentColour", customColorPopoverGainsARecentColour},
        {"Home", home},
        {"SignInFailedAlert", signInFailedAlert},
        {"OnboardingPages", onboardingPages},
        {"OnboardingSheets", onboardingSheets},
        {"ChatGPTSetupSheetComplete", chatGPTSetupSheetComplete},
        {"SettingsPanes", settingsPanes},
        {"ProviderPages", providerPages},
        {"SignedInAccount", signedInAccount},
        {"ActionWithAnUnconfiguredProvider", actionWithAnUnconfiguredProvider},
        {"FileNamePopover", fileNamePopover},
        {"HUDStates", hudStates},
        {"Library", library},
        {"LibraryDetailPage", libraryDetailPage},
        {"EditorTools", editorTools},
        {"EditorWhileItSaves", editorWhileItSaves},
        {"Chat", chat},
        {"ChatPicturePreview", chatPicturePreview},
        {"AnswerCardWithALongError", answerCardWithALongError},
        {"OverlayBarsPerTool", overlayBarsPerTool},
        {"IntelligentAskPanel", intelligentAskPanel},
        {"SuggestionMemorySheet", suggestionMemorySheet},
        {"ScrollingCapture", scrollingCapture},
        {"AutomaticScrollingCapture", automaticScrollingCapture},
    };
    return table;
}

// Each row starts from its own fresh ground: what one row leaves behind (a window frame it saved, a
// setting it changed) never decides how the next one opens.
class LayoutSweep : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ground_ = std::make_unique<SweepGround>(); }
    void TearDown() override { ground_.reset(); }
    std::unique_ptr<SweepGround> ground_;
};

} // namespace

TEST_P(LayoutSweep, Row) {
    const Row& row = rows().at(GetParam());
    const QScreen* screen = QGuiApplication::primaryScreen();
    SCOPED_TRACE(QStringLiteral("%1 on %2×%3 at scale %4")
                     .arg(QString::fromLatin1(row.name))
                     .arg(screen->geometry().width())
                     .arg(screen->geometry().height())
                     .arg(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")))
                     .toStdString());
    row.run();
}

INSTANTIATE_TEST_SUITE_P(Windows, LayoutSweep, ::testing::Range(0, int(rows().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(rows().at(info.param).name);
                         });

// The same rows on another screen or at another scale, in a process of its own (the scale is fixed when
// the application starts) on an X server of that size. Returns the run's output when it failed.
std::optional<QString> sweepOn(const char* screen, const char* scale, const char* rows = "*") {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GF_INSIDE_XVFB"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("GF_X11_SCREEN"), QString::fromLatin1(screen));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    env.insert(QStringLiteral("GF_LAYOUT_SWEEP_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(GF_TEST_SCRIPTS_DIR "/with-x11"),
                {QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=Windows/LayoutSweep.Row/") + QLatin1String(rows)});
    if (!child.waitForStarted(30000))
        return QStringLiteral("the sweep's run did not start");
    if (!child.waitForFinished(500000))
        return QStringLiteral("the sweep's run did not end");
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return output;
    return std::nullopt;
}

TEST(LayoutSweepScreens, EveryRowOnTheSmallerScreen) {
    if (qEnvironmentVariableIsSet("GF_LAYOUT_SWEEP_CHILD"))
        GTEST_SKIP() << "this process is one of the sweep's own runs";
    const std::optional<QString> failed = sweepOn("1366x768", "1");
    EXPECT_FALSE(failed) << failed.value_or(QString()).toStdString();
}

// At twice the scale a 1920×1080 screen holds 960×540 points and a 1366×768 one 683×384: less than
// most windows would like, so they fit themselves to it.
TEST(LayoutSweepScreens, EveryRowAtScaleTwo) {
    if (qEnvironmentVariableIsSet("GF_LAYOUT_SWEEP_CHILD"))
        GTEST_SKIP() << "this process is one of the sweep's own runs";
    for (const char* screen : {"1920x1080", "1366x768"}) {
        SCOPED_TRACE(screen);
        const std::optional<QString> failed = sweepOn(screen, "2");
        EXPECT_FALSE(failed) << failed.value_or(QString()).toStdString();
    }
}

// A screen narrower than the session's rail with its buttons in one row, and than the picker's setup bar:
// 600×800 at twice the scale holds 300×400 points. The bar and the rail keep their buttons inside their
// windows and on the screen there. Only the
// automatic session runs on it: the other windows ask for more room than such a screen has.
TEST(LayoutSweepScreens, AutomaticScrollingCaptureOnANarrowScreen) {
    if (qEnvironmentVariableIsSet("GF_LAYOUT_SWEEP_CHILD"))
        GTEST_SKIP() << "this process is one of the sweep's own runs";
    const std::optional<QString> failed = sweepOn("600x800", "2", "AutomaticScrollingCapture");
    EXPECT_FALSE(failed) << failed.value_or(QString()).toStdString();
}
