// The layout sweep: every window, pane, sheet, popover and card state the table names, opened on a real
// X server with a window manager and looked at as a user would: no text cut or over other text, no
// control outside its window or over another, no window larger than or reaching off its screen, and a
// title bar wide enough for its title. This process runs the rows on the 1920×1080 screen at scale 1;
// one test runs the same rows again on 1366×768 and at scale 2, each in a process of its own.

#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "TextLayoutCheck.h"
#include "ThreadSignal.h"
#include "X11TestDriver.h"
#include "ai/actions/ActionStore.h"
#include "ai/actions/ResultPanelController.h"
#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/providers/AIChatContext.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"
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
#include "core/Analytics.h"
#include "core/OnboardingProgress.h"
#include "editor/BackgroundArtwork.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "editor/ScreenshotEditorWindowController.h"
#include "history/HistoryStore.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "library/ScreenshotsWindowController.h"
#include "platform/CapturePermission.h"
#include "platform/InputSynth.h"
#include "platform/LaunchInfo.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "settings/AIActionsSettingsView.h"
#include "settings/CaptureSettingsView.h"
#include "settings/ProvidersSettingsView.h"
#include "settings/SettingsWindowController.h"
#include "ui/ActionStatusHUD.h"
#include "ui/HUDState.h"
#include "ui/PopoverWindow.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMargins>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// What every row shares: a fresh home and settings, a keyring of its own, no permission prompts and no
// browser.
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
    return (type == Qt::Window || type == Qt::Dialog) && !flags.testFlag(Qt::FramelessWindowHint) &&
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
    QDialog* sheet = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                    sheet = dialog;
            return sheet != nullptr;
        },
        30000));
    EXPECT_LAYS_OUT_CLEAN(sheet);
    sheet->close();
    onboarding->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

// The Library: the grid of captures, then one capture's page.
void library() {
    HistoryStore store;
    store.clearAll();
    QDir().mkpath(store.imagesDirectoryPath());
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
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
        s.ocrText = QString();
        store.insertSession(s);
        ids << s.id;
    }
    ScreenshotsWindowController controller{[] { return HistoryStore(); }};
    controller.showWindow();
    HistoryBrowserView* browser = controller.browser();
    ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs().size() == 3; }, 30000));
    EXPECT_LAYS_OUT_CLEAN(controller.window());
    HistoryGridView* grid = browser->gridView();
    clickAt(grid->viewport(), grid->visualRect(browser->gridModel()->indexOfSession(ids.first())).center());
    ASSERT_TRUE(waitUntil([&] { return browser->isShowingDetail() && browser->detailPage(); }, 30000));
    EXPECT_LAYS_OUT_CLEAN(controller.window());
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
        {"SettingsPanes", settingsPanes},
        {"ProviderPages", providerPages},
        {"ActionWithAnUnconfiguredProvider", actionWithAnUnconfiguredProvider},
        {"FileNamePopover", fileNamePopover},
        {"HUDStates", hudStates},
        {"Library", library},
        {"EditorTools", editorTools},
        {"EditorWhileItSaves", editorWhileItSaves},
        {"Chat", chat},
        {"AnswerCardWithALongError", answerCardWithALongError},
        {"OverlayBarsPerTool", overlayBarsPerTool},
    };
    return table;
}

class LayoutSweep : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { ground_ = new SweepGround; }
    static void TearDownTestSuite() {
        delete ground_;
        ground_ = nullptr;
    }
    static SweepGround* ground_;
};
SweepGround* LayoutSweep::ground_ = nullptr;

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
std::optional<QString> sweepOn(const char* screen, const char* scale) {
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
                {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=Windows/LayoutSweep.*")});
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
