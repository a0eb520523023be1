/*
 * Sets up a provider key or session, cached models and a stored action, opens that action by
 * clicking its row, then compares the model in the store with the one in the dropdown. One test
 * follows the model through a switch of input, the other checks that merely opening an action
 * writes nothing. The store already holds five actions, so the added one is at index 5. Everything
 * is seeded before make() builds the pane.
 */
#include "SettingsTestSupport.h"
#include "ai/providers/models/SearchableModelDropdownView.h"

#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Builds a model whose name equals its id and whose provider is "openrouter"; a test for another
// provider has to overwrite that field.
AIModelInfo model(const QString& id, bool vision) {
    AIModelInfo info;
    info.id = id;
    info.name = id;
    info.provider = QStringLiteral("openrouter");
    info.isVisionCapable = vision;
    return info;
}
} // namespace

// Switching an action from "Extracted text" to "Full screenshot" needs a vision-capable model: the
// current one when it is, else the first favourite that is, else the first cached one that is, else none.
TEST(AIActionsModelChoice, InputSwitchModelTable) {
    struct Case {
        const char* what;
        QString current;
        QStringList favourites;
        QList<AIModelInfo> cached;
        // nullopt means that the action ends with no model at all, not that it keeps the
        // unsuitable one.
        std::optional<QString> expected;
    };
    // In the second case t2 is the first favourite but has no vision, so v2 wins, even though v1
    // comes earlier in the cached list. Without favourites, the third case takes v1 from that
    // list.
    const QList<Case> cases{
        {"kept", "v1", {}, {model("t1", false), model("v1", true)}, QStringLiteral("v1")},
        {"first favourite",
         "t1",
         {"t2", "v2"},
         {model("t1", false), model("v1", true), model("t2", false), model("v2", true)},
         QStringLiteral("v2")},
        {"first cached", "t1", {}, {model("t1", false), model("v1", true), model("v2", true)}, QStringLiteral("v1")},
        {"none", "t1", {}, {model("t1", false)}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps the added action at index 5 and drops the favourites
        // of the case before.
        ActionsPaneFixture f;
        f.secrets.items.insert("openrouter_key", "sk-or");
        f.models.setCachedModels(c.cached, AIProviderID::openrouter);
        for (const QString& id : c.favourites)
            f.models.toggleFavorite(id, AIProviderID::openrouter);
        AIAction action = plainAction("a", "A");
        action.provider = QStringLiteral("openrouter");
        action.model = c.current;
        // Start on extracted text, so that setInputChoice(false) below is a real switch.
        action.useVisionOCR = true;
        f.store.add(action);
        AIActionsSettingsView& pane = f.make();
        pane.show();
        QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {},
                          pane.listView()->visualRect(pane.listModel()->index(5)).center());
        ASSERT_EQ(pane.selectedIndex(), 5) << c.what;
        pane.setInputChoice(false);
        EXPECT_FALSE(f.store.actions()[5].useVisionOCR) << c.what;
        EXPECT_EQ(f.store.actions()[5].model, c.expected) << c.what;
        if (c.expected) {
            EXPECT_EQ(pane.modelDropdownView()->selectedModelID(), *c.expected) << c.what;
        }
        EXPECT_TRUE(pane.modelDropdownView()->requiresVisionCapableModel()) << c.what;
    }
}

TEST(AIActionsModelChoice, OwnCloudShowsItsResolvedModelWithoutRewriting) {
    ActionsPaneFixture f;
    f.secrets.items.insert("glintframe_cloud_session", "tok");
    AIModelInfo a = model("glintframe/a", true), other = model("glintframe/other", true);
    a.provider = other.provider = QStringLiteral("glintframe");
    // "other" comes first in the cache, so a dropdown that just took the first model would not
    // pass.
    f.models.setCachedModels({other, a}, AIProviderID::glintframe);
    f.models.setSelectedChatModelID(QStringLiteral("glintframe/a"), AIProviderID::glintframe);
    AIAction action = plainAction("a", "A");
    action.provider = QStringLiteral("glintframe");
    action.model = QStringLiteral("glintframe/other");
    f.store.add(action);
    AIActionsSettingsView& pane = f.make();
    // Fetches from here on end with an empty list, so the click below has only the cached models
    // to show.
    pane.modelDropdownView()->setModelFetcher(
        [](AIProviderID) -> QCoro::Task<QList<AIModelInfo>> { co_return QList<AIModelInfo>{}; });
    pane.show();
    QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {},
                      pane.listView()->visualRect(pane.listModel()->index(5)).center());
    EXPECT_EQ(pane.modelDropdownView()->selectedModelID(), "glintframe/a");
    // The stored model differs from the one shown and must survive opening the page.
    EXPECT_EQ(f.store.actions()[5].model, "glintframe/other");
}
