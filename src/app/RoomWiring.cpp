/*
 * Fills in the callbacks and pointers through which the rooms reach each other, so that capture,
 * chat and settings code can open things they do not build themselves. connect() is the way in: it
 * records the services, shares their history, then installs the capture stage factories, the
 * ChatGPT hooks, the settings hooks and the chat window handlers. Most of what is installed is a
 * lambda that runs later, when a room calls it, and looks up shared objects such as
 * CaptureEngine::shared() or appDelegate at that moment. The services are held by pointer only, so
 * they must outlive their use or be replaced by another connect().
 */
#include "app/RoomWiring.h"

#include "ai/chat/AIChatManager.h"
#include "ai/providers/AIProviderFactory.h"
#include "ai/providers/chatgpt/ChatGPTProvider.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "ai/providers/models/ModelService.h"
#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/OnboardingWindowController.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "core/ChatLauncher.h"
#include "core/SettingsTab.h"
#include "editor/ScreenshotEditorWindowController.h"
#include "history/HistoryService.h"
#include "intelligent/IntelligentCaptureModelPreference.h"
#include "intelligent/IntelligentCaptureOverlay.h"
#include "intelligent/IntelligentSuggestionMemorySheet.h"
#include "scrolling/ScrollingCaptureOverlay.h"
#include "scrolling/ScrollingCaptureSessionController.h"
#include "settings/AboutSettingsView.h"
#include "settings/CaptureSettingsView.h"
#include "settings/GeneralSettingsView.h"

#include <QMainWindow>
#include <utility>

namespace RoomWiring {
namespace {
// Not owned; null until the first connect().
AppServices* g_connected = nullptr;

// One history for every room: what one of them opens (a capture, the Library's Try Again) the others
// have at once.
void connectServices(AppServices& services) {
    // A reference into services: the three receivers below are given its address, so it has to
    // stay valid for as long as they may use it.
    HistoryService& history = services.history();
    CaptureDelivery::shared().setHistory(&history);
    AIChatManager::shared().setHistory(&history);
    GeneralSettingsView::history = &history;
}

// Except for the editor, each factory returns a CaptureStage: the new object together with a
// closure that starts it. Building a stage therefore shows nothing yet, and the caller decides
// when to run the closure. The closure holds a plain pointer, so it must not run after the object
// is gone.
void connectCaptureStages() {
    CaptureStageFactories factories;
    factories.readyWindows = [](CaptureKind kind) {
        // Only the intelligent kind has its own ready windows; every other CaptureKind falls
        // through to the selection overlay's.
        return kind == CaptureKind::intelligent ? IntelligentCaptureOverlay::readyWindows()
                                                : CaptureOverlayController::readyWindows();
    };
    factories.selection = [](const QList<CaptureFrame>& frames, CaptureSelectionMode mode,
                             CaptureStageFactories::Close onClose, CaptureStageFactories::SelectionCapture onCapture,
                             QObject* parent) {
        auto* overlay = new CaptureOverlayController(frames, mode, std::move(onClose), std::move(onCapture), parent);
        return CaptureStage{overlay, [overlay] { overlay->show(); }};
    };
    factories.intelligent =
        [](const QList<CaptureFrame>& frames, const std::optional<OriginatingApplication>& originating,
           CaptureStageFactories::Close onClose, CaptureStageFactories::IntelligentCapture onCapture, QObject* parent) {
            auto* overlay =
                new IntelligentCaptureOverlay(frames, originating, std::move(onClose), std::move(onCapture), parent);
            return CaptureStage{overlay, [overlay] { overlay->show(); }};
        };
    factories.scrollingPicker = [](const QList<CaptureFrame>& frames, CaptureStageFactories::Close onClose,
                                   CaptureStageFactories::ScrollingStart onStart, QObject* parent) {
        auto* overlay = new ScrollingCaptureOverlay(frames, std::move(onClose), std::move(onStart), parent);
        return CaptureStage{overlay, [overlay] { overlay->show(); }};
    };
    // This stage begins with start() where the overlays use show().
    factories.scrollingSession = [](QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode,
                                    CaptureStageFactories::Close onClose,
                                    CaptureStageFactories::ScrollingFinish onOpenEditor, QObject* parent) {
        auto* session = new ScrollingCaptureSessionController(screen, rect, mode, std::move(onClose),
                                                              std::move(onOpenEditor), parent);
        return CaptureStage{session, [session] { session->start(); }};
    };
    // Unlike the other stages, the editor is shown here at once and returned as a bare object,
    // with no start closure.
    factories.editor = [](const CaptureEditorHandOff& handOff, CaptureStageFactories::Close onClose,
                          QObject* parent) -> QObject* {
        auto* editor = ScreenshotEditorWindowController::create(handOff, parent);
        // While an editor is open the program counts as a windowed application.
        if (appDelegate)
            appDelegate->addRegularWindowOwner(editor);
        // The close callback is stored on the editor itself, so it holds a QPointer, which turns
        // null once the editor is destroyed. The owner is then not removed, but the engine's
        // onClose still runs.
        QPointer<ScreenshotEditorWindowController> weakEditor(editor);
        editor->onClose = [weakEditor, onClose] {
            if (appDelegate && weakEditor)
                appDelegate->removeRegularWindowOwner(weakEditor.data());
            if (onClose)
                onClose();
        };
        editor->onOpenSettings = [](const QString& tab) {
            // A tab name that fromRawValue does not recognise yields no value, and the request is
            // dropped.
            if (const std::optional<SettingsTab> settingsTab = SettingsTabs::fromRawValue(tab))
                CaptureEngine::shared().requestSettings(*settingsTab);
        };
        editor->show();
        return editor;
    };
    CaptureEngine::setStageFactories(std::move(factories));
}

// ChatGPT answers through the local agent runtime, and its model list comes from the same runtime.
void connectChatGPT() {
    // Registers a maker, not a client: each call of the lambda builds a new ChatGPTProvider.
    AIProviderFactory::registerClient(AIProviderID::chatgpt, [] { return std::make_shared<ChatGPTProvider>(); });
    // This lambda is a coroutine and must stay free of captures: they would live in the lambda
    // object, not in the coroutine frame, and could be gone when co_await resumes.
    ModelService::shared().setChatGPTModelLister([]() -> QCoro::Task<QList<AIModelInfo>> {
        QList<AIModelInfo> models = co_await ChatGPTService::shared().listModels();
        co_return models;
    });
}
// The Capture settings page reaches intelligent capture's model choice and prompt memory through these.
void connectCaptureSettings() {
    AboutSettingsView::openSetupGuide = [] { OnboardingWindowController::show(OnboardingStep::welcome); };
    CaptureSettingsView::openSuggestionMemory = [](QWidget* parent) {
        auto* sheet = new IntelligentSuggestionMemorySheet(CaptureEngine::shared().historyStore(), parent);
        // The sheet frees itself on closing, so no pointer to it is kept here.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Window modality blocks the parent's window; with no parent there is nothing to block, so
        // the sheet is non-modal.
        sheet->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
        sheet->show();
        sheet->raise();
        sheet->activateWindow();
    };
    CaptureSettingsView::hasCustomIntelligentModel = [] {
        return IntelligentCaptureModelPreferences::load().has_value();
    };
    // Switching on stores whatever current() returns at that moment as the custom choice;
    // switching off stores an empty optional in its place.
    CaptureSettingsView::setCustomIntelligentModel = [](bool custom) {
        if (custom)
            IntelligentCaptureModelPreferences::save(IntelligentCaptureModelPreferences::current());
        else
            IntelligentCaptureModelPreferences::save(std::nullopt);
    };
    CaptureSettingsView::intelligentModel = [] {
        const IntelligentCaptureModelPreference preference = IntelligentCaptureModelPreferences::current();
        return CaptureSettingsView::IntelligentModelChoice{preference.provider, preference.model,
                                                           preference.reasoningEffort};
    };
    // Always saves a filled preference, even if the choice equals the one already in use.
    CaptureSettingsView::saveIntelligentModel = [](const CaptureSettingsView::IntelligentModelChoice& choice) {
        IntelligentCaptureModelPreferences::save(
            IntelligentCaptureModelPreference{choice.provider, choice.model, choice.effort});
    };
}
} // namespace

AppServices* connectedServices() {
    return g_connected;
}

// Example: connect(a) at launch returns nullptr, a later connect(b) returns &a, and connect(a)
// again returns &b and puts a back. Check the result for null before handing it back.
AppServices* connect(AppServices& services) {
    AppServices* before = std::exchange(g_connected, &services);
    connectServices(services);
    connectCaptureStages();
    connectChatGPT();
    connectCaptureSettings();
    ChatLauncher::setHandler([](const AIChatContext* context) { AIChatManager::openChat(context); });
    // The chat window counts as a regular window while it is open.
    AIChatManager::shared().onWindowShown = [](QMainWindow* window) {
        if (appDelegate)
            appDelegate->addRegularWindowOwner(window);
    };
    // Undoes the registration made in onWindowShown, using the same window pointer. appDelegate is
    // tested at each call because the wiring also works without one.
    AIChatManager::shared().onWindowClosed = [](QMainWindow* window) {
        if (appDelegate)
            appDelegate->removeRegularWindowOwner(window);
    };
    return before;
}
} // namespace RoomWiring
