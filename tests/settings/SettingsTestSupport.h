#pragma once

#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/actions/ActionStore.h"
#include "ai/providers/models/ModelService.h"
#include "platform/NotificationCenter.h"
#include "settings/AIActionsSettingsView.h"
#include "settings/ActionListRows.h"
#include "settings/PromptTextEdit.h"

#include <memory>

// A pane over a store of its own in a fresh home, with a count of the store's change posts.
struct ActionsPaneFixture {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    ActionStore store{&defaults.store()};
    ModelService models{&defaults.store()};
    std::unique_ptr<AIActionsSettingsView> pane;
    int posts = 0;
    QObject context;

    ActionsPaneFixture() {
        NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(ActionStore::actionsDidChangeNotification), &context,
            [this](const Notification&) { ++posts; }, &store);
    }
    AIActionsSettingsView& make() {
        pane = std::make_unique<AIActionsSettingsView>(store, models);
        pane->resize(640, 720);
        return *pane;
    }
    // The pane shown on its first action's page, its prompt (with the input choice on) focused and all
    // selected, as a user who clicked into it and is about to type over it.
    PromptTextEdit* promptReadyForTyping() {
        AIActionsSettingsView& view = make();
        view.show();
        view.showDetailPage();
        view.setInputChoice(true);
        PromptTextEdit* prompt = view.promptTextView();
        prompt->setFocus();
        prompt->selectAll();
        return prompt;
    }
};

inline AIAction plainAction(const QString& id, const QString& name) {
    return AIAction{
        id,    name, QStringLiteral("sparkles"), QStringLiteral("Do it."), std::nullopt, std::nullopt, std::nullopt,
        false, false};
}
