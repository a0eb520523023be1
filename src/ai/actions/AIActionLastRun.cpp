#include "ai/actions/AIActionLastRun.h"

#include "ai/actions/InsertService.h"
#include "ai/actions/ResultPanelController.h"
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

void AIActionLastRun::set(const std::optional<AIAction>& action, const QString& model, const QString& result,
                          std::shared_ptr<const AIChatContext> chatContext) {
    action_ = action;
    model_ = model;
    result_ = result;
    chatContext_ = std::move(chatContext);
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
    // The action record carries no icon of its own yet; the card shows the name alone.
    auto* panel = new ResultPanelController(
        action_->name, model_, QString(), [](const QString& text) { InsertService::insert(text); },
        [](const QString& text) { Clipboard::shared().setText(text); }, continueHandler, this);
    if (resultPanel_)
        resultPanel_->deleteLater();
    resultPanel_ = panel;
    panel->update(result_, true);
    ActionStatusHUD::shared().expand(panel->contentView(), action_->name, true);
}

void AIActionLastRun::continueInChat(const std::shared_ptr<const AIChatContext>& context) {
    ChatLauncher::open(context.get());
}
