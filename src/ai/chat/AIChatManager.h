#pragma once

#include "history/HistoryService.h"
#include "history/HistoryStore.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

struct AIChatContext;
class AIChatWindowController;
class AIProvider;
class QMainWindow;

// The one owner of the chat window. Every way into a chat comes through here: a new chat, a capture
// or an AI answer continued in chat (with its context), a stored chat reopened by id. The window is
// made on first use, reused while open and forgotten when it closes.
class AIChatManager final : public QObject {
    Q_OBJECT
public:
    static AIChatManager& shared();

    // Opens the chat: with a context the open window switches to it; without one a new chat starts
    // (or the open window comes forward as it is).
    static void openChat(const AIChatContext* context = nullptr);
    static void openChatSession(const QString& id);
    // The provider for a provider id, after the checks every AI request goes through.
    static std::shared_ptr<AIProvider> makeProvider(const QString& providerID);

    // The context of a capture sent to chat: a new chat on the active provider and its chat model, with
    // the screenshot waiting in the composer and the link to its capture.
    static AIChatContext makeCaptureChatContext(const QByteArray& imagePNG,
                                                const std::optional<QString>& captureSessionID);

    void open(const AIChatContext* context);
    void openSession(const QString& id);
    AIChatWindowController* windowController() const;
    // The program's history (app hands it over at launch). Chats are listed and saved while it is open.
    void setHistory(HistoryService* history) { history_ = history; }
    // The open history, or none (not handed over, or not open: chats still answer, unsaved).
    std::optional<HistoryStore> historyStore() const;

    // Told when a chat window is shown and when it closes (the application counts its regular windows).
    std::function<void(QMainWindow* window)> onWindowShown;
    std::function<void(QMainWindow* window)> onWindowClosed;

private:
    AIChatManager();
    void adopt(AIChatWindowController* controller);
    void present();
    QPointer<HistoryService> history_;
    QPointer<AIChatWindowController> controller_;
    quint64 sessionAsk_ = 0; // the stored chat asked for last, while it is being read
};
