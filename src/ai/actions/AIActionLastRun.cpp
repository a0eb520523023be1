/*
 * Holds the outcome of the latest AI action in one process-wide object and turns it into an answer
 * card in the status HUD. A run stores its values with set, builds a card with makeResultPanel and
 * hands it to presentResultPanel. showResult repeats the last two steps from the stored values, so
 * an answer can be opened again after its card is gone.
 */
#include "ai/actions/AIActionLastRun.h"

#include "ai/actions/InsertService.h"
#include "ai/actions/ResultPanelController.h"
#include "ai/providers/AIChatContext.h"
#include "core/ChatLauncher.h"
#include "platform/Clipboard.h"
#include "ui/ActionStatusHUD.h"

#include <functional>

AIActionLastRun& AIActionLastRun::shared() {
    static AIActionLastRun* run = new AIActionLastRun; // lives for the whole run
    return *run;
}

ResultPanelController* AIActionLastRun::resultPanel() const {
    return resultPanel_;
}

void AIActionLastRun::setResultPanel(ResultPanelController* panel) {
    // The same panel may be handed in again, and then it must survive. deleteLater waits for the
    // event loop, so a handler of the old card that is still running can finish first.
    if (resultPanel_ && resultPanel_ != panel)
        resultPanel_->deleteLater();
    resultPanel_ = panel;
}

void AIActionLastRun::set(const std::optional<AIAction>& action, const QString& model, const QString& result,
                          std::shared_ptr<const AIChatContext> chatContext, std::optional<quint32> targetWindow) {
    action_ = action;
    model_ = model;
    result_ = result;
    chatContext_ = std::move(chatContext);
    targetWindow_ = targetWindow;
}

ResultPanelController* AIActionLastRun::makeResultPanel(const AIAction& action, const QString& model,
                                                        std::optional<quint32> targetWindow,
                                                        std::shared_ptr<const AIChatContext> chatContext) {
    // The handler captures the context by value, which keeps it alive for this card even after
    // clearChatContext or a later run. Without a context the handler stays an empty function.
    QPointer<AIActionLastRun> self(this);
    std::function<void()> continueHandler;
    if (chatContext) {
        continueHandler = [self, chatContext] {
            if (self)
                self->continueInChat(chatContext);
        };
    }
    return new ResultPanelController(
        action.name, model, action.icon,
        [targetWindow](const QString& text) { InsertService::insert(text, targetWindow); },
        [](const QString& text) { Clipboard::shared().setText(text); }, continueHandler, this);
}

void AIActionLastRun::presentResultPanel(ResultPanelController* panel) {
    setResultPanel(panel);
    panel->onDismiss = [] { ActionStatusHUD::shared().fadeOutExpanded(); };
    ActionStatusHUD::shared().expand(panel->contentView(), panel->panelTitle(), true);
    if (panel->textView())
        panel->textView()->setFocus();
}

void AIActionLastRun::showResult() {
    if (!action_)
        return;
    ResultPanelController* panel = makeResultPanel(*action_, model_, targetWindow_, chatContext_);
    // Shown first, filled then: a long answer is laid out once, at the card's own width.
    presentResultPanel(panel);
    panel->update(result_, true);
}

void AIActionLastRun::continueInChat(const std::shared_ptr<const AIChatContext>& context) {
    ChatLauncher::open(context.get());
}
