/*
 * Routes requests for a chat to one window. open has its context at hand, while openSession must
 * first wait for a stored chat to be read; both then pass the conversation to the existing
 * controller or adopt a new one, and finish with present. sessionAsk_ numbers the requests, so a
 * slow read cannot replace what was asked for after it. adopt has to come before present, which
 * works on the pointer adopt sets.
 */
#include "ai/chat/AIChatManager.h"

#include "ai/chat/AIChatContexts.h"
#include "ai/chat/AIChatConversation.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/providers/AIChatContext.h"
#include "ai/providers/AIProviderFactory.h"
#include "platform/FutureWatch.h"

AIChatManager& AIChatManager::shared() {
    // Created on first use and not deleted, so no destructor runs during static teardown at exit.
    static AIChatManager* manager = new AIChatManager;
    return *manager;
}

AIChatManager::AIChatManager() = default;

std::optional<HistoryStore> AIChatManager::historyStore() const {
    if (history_) {
        if (const std::shared_ptr<const HistoryStore> store = history_->store())
            return *store; // copies share the one connection
    }
    return std::nullopt;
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
    // Provider and model come from the new-chat defaults; only the fields below differ for a
    // capture.
    AIChatContext context = makeDefaultChatContext(std::nullopt).context;
    context.actionName = QStringLiteral("Screenshot");
    context.actionIcon = QStringLiteral("camera.viewfinder");
    context.imagePNG = imagePNG;
    context.captureSessionID = captureSessionID;
    return context;
}

void AIChatManager::open(const AIChatContext* context) {
    ++sessionAsk_; // a stored chat still being read is no longer wanted
    if (controller_) {
        // Without a context, the open conversation is left as it is.
        if (context)
            controller_->startConversation(*context);
        present();
        return;
    }
    const AIChatOpening opening =
        makeDefaultChatContext(context ? std::optional<AIChatContext>(*context) : std::nullopt);
    adopt(new AIChatWindowController(opening.context, historyStore(), opening.session, opening.messages));
    present();
}

void AIChatManager::openSession(const QString& id) {
    const std::optional<HistoryStore> store = historyStore();
    if (!store)
        return;
    // Read off the UI thread (a chat of pictures is large, and the history may be held by another
    // program); the latest ask is shown once read.
    const quint64 ask = ++sessionAsk_;
    QPointer<AIChatManager> self(this);
    whenFinished(AIChatConversation::readStoredChat(*store, id), this,
                 [self, ask, store](const AIChatConversation::StoredChat& read) {
                     // If chats A and B are asked for in turn, A's read finds the counter already
                     // moved on and is discarded. A chat that could not be read leaves the current
                     // window untouched.
                     if (!self || ask != self->sessionAsk_ || !read.chat)
                         return;
                     const AIChatContext context = makeChatContextFromSession(*read.chat, read.messages, read.capture);
                     // Decided only now, since the window may have opened or closed during the
                     // read.
                     if (self->controller_)
                         self->controller_->loadSession(context, *read.chat, read.messages);
                     else
                         self->adopt(new AIChatWindowController(context, store, read.chat, read.messages));
                     self->present();
                 });
}

void AIChatManager::adopt(AIChatWindowController* controller) {
    controller_ = controller;
    QPointer<AIChatManager> self(this);
    QPointer<AIChatWindowController> closing(controller);
    controller->onClose = [self, closing] {
        if (!self || !closing)
            return;
        // Runs before the pointer is cleared and the controller deleted, so the receiver still
        // gets a live window.
        if (self->onWindowClosed)
            self->onWindowClosed(closing);
        // A late callback of an older window leaves the current one alone.
        if (self->controller_ == closing)
            self->controller_ = nullptr;
        // Deletion waits for the event loop, because the controller may still be executing the
        // call that led here.
        closing->deleteLater();
    };
}

void AIChatManager::present() {
    if (!controller_)
        return;
    controller_->present();
    // Sent on each presentation, so a window that is already open is reported again.
    if (onWindowShown)
        onWindowShown(controller_);
}
