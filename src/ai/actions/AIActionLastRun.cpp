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

void AIActionLastRun::showResult() {
    if (!action_)
        return;
    QPointer<AIActionLastRun> self(this);
    std::function<void()> continueHandler;
    if (chatContext_) {
        continueHandler = [self, context = chatContext_] {
            if (self)
                self->continueInChat(context);
        };
    }
    auto* panel = new ResultPanelController(
        action_->name, model_, action_->icon,
        [target = targetWindow_](const QString& text) { InsertService::insert(text, target); },
        [](const QString& text) { Clipboard::shared().setText(text); }, continueHandler, this);
    setResultPanel(panel);
    panel->onDismiss = [] { ActionStatusHUD::shared().fadeOutExpanded(); };
    panel->update(result_, true);
    ActionStatusHUD::shared().expand(panel->contentView(), panel->panelTitle(), true);
}

void AIActionLastRun::continueInChat(const std::shared_ptr<const AIChatContext>& context) {
    ChatLauncher::open(context.get());
}
