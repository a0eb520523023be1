#include "ai/chat/AIChatManager.h"

#include "ai/chat/AIChatContexts.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/providers/AIChatContext.h"
#include "ai/providers/AIProviderFactory.h"
#include "platform/TraceLog.h"

AIChatManager& AIChatManager::shared() {
    static AIChatManager* manager = new AIChatManager;
    return *manager;
}

AIChatManager::AIChatManager() = default;

// Opened on the first chat, not at launch: the program idles in the tray without it.
void AIChatManager::openStoreOnce() {
    if (storeOpened_)
        return;
    storeOpened_ = true;
    try {
        store_.emplace();
    } catch (const std::exception& error) {
        // Chats still open and answer; they are neither listed nor saved.
        debugTrace(QStringLiteral("[Glintframe] chat: the history could not be opened: %1").arg(error.what()));
    }
}

AIChatWindowController* AIChatManager::windowController() const {
    return controller_.data();
}

void AIChatManager::openChat(const AIChatContext* context) {
    shared().open(context);
}

void AIChatManager::openChatSession(const QString& id) {
    shared().openSession(id);
}

std::shared_ptr<AIProvider> AIChatManager::makeProvider(const QString& providerID) {
    return AIProviderFactory::makeProvider(providerID);
}

AIChatContext AIChatManager::makeCaptureChatContext(const QByteArray& imagePNG,
                                                    const std::optional<QString>& captureSessionID) {
    AIChatContext context = makeDefaultChatContext(std::nullopt).context;
    context.actionName = QStringLiteral("Screenshot");
    context.actionIcon = QStringLiteral("camera.viewfinder");
    context.imagePNG = imagePNG;
    context.captureSessionID = captureSessionID;
    return context;
}

void AIChatManager::open(const AIChatContext* context) {
    openStoreOnce();
    if (controller_) {
        if (context)
            controller_->startConversation(*context);
        present();
        return;
    }
    const AIChatOpening opening =
        makeDefaultChatContext(context ? std::optional<AIChatContext>(*context) : std::nullopt);
    adopt(new AIChatWindowController(opening.context, store_, opening.session, opening.messages));
    present();
}

void AIChatManager::openSession(const QString& id) {
    openStoreOnce();
    if (!store_)
        return;
    std::optional<AIChatSession> session;
    QList<AIChatMessage> messages;
    try {
        session = store_->chatSession(id);
        if (!session)
            return;
        messages = store_->chatMessages(id);
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("[Glintframe] chat: a stored chat could not be read: %1").arg(error.what()));
        return;
    }
    std::optional<QString> capture;
    try {
        capture = store_->captureSessionID(id);
    } catch (const std::exception&) {
    }
    const AIChatContext context = makeChatContextFromSession(*session, messages, capture);
    if (controller_)
        controller_->loadSession(context, *session, messages);
    else
        adopt(new AIChatWindowController(context, store_, session, messages));
    present();
}

void AIChatManager::adopt(AIChatWindowController* controller) {
    controller_ = controller;
    QPointer<AIChatManager> self(this);
    QPointer<AIChatWindowController> closing(controller);
    controller->onClose = [self, closing] {
        if (!self || !closing)
            return;
        if (self->onWindowClosed)
            self->onWindowClosed(closing);
        // A late callback of an older window leaves the current one alone.
        if (self->controller_ == closing)
            self->controller_ = nullptr;
        closing->deleteLater();
    };
}

void AIChatManager::present() {
    if (!controller_)
        return;
    controller_->present();
    if (onWindowShown)
        onWindowShown(controller_);
}
