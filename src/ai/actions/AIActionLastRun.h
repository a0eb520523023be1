#pragma once

#include "ai/actions/AIAction.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

struct AIChatContext;
class ResultPanelController;

// The AI action that ran last on a capture, its model and answer, the window it would be inserted
// into, and the chat context from which the answer can be continued (none: no continuing in the chat,
// as after a failure). The status HUD's inspect shows them again in its expanded card. Main thread only.
class AIActionLastRun : public QObject {
    Q_OBJECT
public:
    static AIActionLastRun& shared();

    void set(const std::optional<AIAction>& action, const QString& model, const QString& result,
             std::shared_ptr<const AIChatContext> chatContext, std::optional<quint32> targetWindow = std::nullopt);
    void clearChatContext() { chatContext_.reset(); }
    std::optional<AIAction> action() const { return action_; }
    QString model() const { return model_; }
    QString result() const { return result_; }
    std::optional<quint32> targetWindow() const { return targetWindow_; }
    std::shared_ptr<const AIChatContext> chatContext() const { return chatContext_; }
    // The answer card opened last; a new one replaces (and deletes) the one before.
    ResultPanelController* resultPanel() const;
    void setResultPanel(ResultPanelController* panel);

    // The answer card of a run: Insert pastes into the target window, Copy puts the text on the
    // clipboard, Continue in Chat (only with a context) opens the chat. Owned by this object.
    ResultPanelController* makeResultPanel(const AIAction& action, const QString& model,
                                           std::optional<quint32> targetWindow,
                                           std::shared_ptr<const AIChatContext> chatContext);
    // Keeps the panel as the last one and grows the HUD into it.
    void presentResultPanel(ResultPanelController* panel);

    // The last answer in the HUD's expanded card; nothing before any AI run.
    void showResult();
    void continueInChat(const std::shared_ptr<const AIChatContext>& context);

private:
    AIActionLastRun() = default;

    QPointer<ResultPanelController> resultPanel_;
    std::optional<AIAction> action_;
    QString model_;
    QString result_;
    std::optional<quint32> targetWindow_;
    std::shared_ptr<const AIChatContext> chatContext_;
};
