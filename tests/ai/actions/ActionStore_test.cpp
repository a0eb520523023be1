/*
 * Checks how AI actions become prompts, JSON and a saved list. The ActionEngine tests feed tables
 * to composePrompt, fromJson, toJson and the encode/decode pair, with no store involved. The
 * ActionStore tests share one pattern: a ScopedDefaults supplies the settings, raw bytes are
 * placed under glintframe_actions_v1 where stored data matters, and a store is built over them
 * afterwards. What the store then lists, writes back and posts as notifications is compared with
 * the expected state.
 */
#include "ScopedDefaults.h"
#include "ai/actions/AIAction.h"
#include "ai/actions/ActionStore.h"
#include "platform/NotificationCenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// Leaves the optional fields empty and both flags false, so a test sets only what it varies and
// the JSON test can count on an absent provider, model and shortcut.
AIAction custom(const QString& id, const QString& prompt) {
    return AIAction{id,
                    QStringLiteral("Custom"),
                    QStringLiteral("sparkles"),
                    prompt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    false,
                    false};
}

// Keeps the order of the list, so one comparison of ids checks both membership and position.
QStringList ids(const QList<AIAction>& actions) {
    QStringList result;
    for (const AIAction& a : actions)
        result << a.id;
    return result;
}
} // namespace

TEST(ActionEngine, CompositionTable) {
    struct Case {
        const char* what;
        QString id;
        QString prompt;
        std::optional<QString> context;
        QString expected;
    };
    // Index 1 is the action with the id "translate"; the order of the built-ins is pinned by
    // FreshInstallationAndRenumbering below.
    const QString translate = ActionEngine::builtInActions()[1].prompt;
    // Both {ocr} and {text} stand for the same context, and only in lower case. A prompt without a
    // variable gets a non-empty context appended under a heading: "Explain" with "abc" becomes
    // "Explain\n\nScreenshot context:\nabc". A blank prompt falls back to the default text only
    // when the id belongs to a built-in; a custom one is kept, white space included.
    const QList<Case> cases{
        {"variable with context", "c", "Fix this: {ocr}", QStringLiteral("teh cat"), "Fix this: teh cat"},
        {"variable without context", "c", "Fix this: {ocr}", std::nullopt, "Fix this: "},
        {"both variables", "c", "{ocr} / {text}", QStringLiteral("x"), "x / x"},
        {"no variable, context", "c", "Explain", QStringLiteral("abc"), "Explain\n\nScreenshot context:\nabc"},
        {"no variable, empty context", "c", "Explain", QString(), "Explain"},
        {"no variable, absent context", "c", "Explain", std::nullopt, "Explain"},
        {"capitals are no variable", "c", "Use {OCR}", QStringLiteral("t"), "Use {OCR}\n\nScreenshot context:\nt"},
        {"blank built-in prompt", "translate", "   ", std::nullopt, translate},
        {"blank custom prompt stays", "c", " \n ", std::nullopt, " \n "},
        // The recognised text is inserted as it is: a variable inside it is never expanded again.
        {"no re-expansion", "c", "A {ocr} B", QStringLiteral("say {text} and {ocr}"), "A say {text} and {ocr} B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionEngine::composePrompt(custom(c.id, c.prompt), c.context), c.expected) << c.what;
}

TEST(ActionEngine, JsonTable) {
    struct Case {
        const char* what;
        const char* json;
        bool readable;
        std::optional<QString> provider;
        std::optional<QString> model;
        bool isBuiltIn;
    };
    // A missing prompt, provider, model or boolean still leaves an action readable, and an unknown
    // key is ignored. A missing name rejects the whole action, and so does a present key of the
    // wrong type, even an optional one such as useVisionOCR.
    const Case cases[] = {
        {"provider omitted", R"({"id":"a","name":"A","icon":"i","prompt":"p","model":null,"shortcut":null})", true,
         std::nullopt, std::nullopt, false},
        {"provider null", R"({"id":"a","name":"A","icon":"i","prompt":"p","provider":null})", true, std::nullopt,
         std::nullopt, false},
        {"provider and model", R"({"id":"a","name":"A","icon":"i","provider":"openrouter","model":"m"})", true,
         QStringLiteral("openrouter"), QStringLiteral("m"), false},
        {"missing booleans", R"({"id":"a","name":"A","icon":"i","prompt":"p"})", true, std::nullopt, std::nullopt,
         false},
        {"unknown keys", R"({"id":"a","name":"A","icon":"i","isBuiltIn":true,"colour":"red"})", true, std::nullopt,
         std::nullopt, true},
        {"missing name", R"({"id":"a","icon":"i"})", false, std::nullopt, std::nullopt, false},
        {"wrong type", R"({"id":"a","name":"A","icon":"i","useVisionOCR":"yes"})", false, std::nullopt, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        const auto action = AIAction::fromJson(QJsonDocument::fromJson(c.json).object());
        // This has to stop the test on a mismatch, since the lines below dereference the action.
        ASSERT_EQ(action.has_value(), c.readable) << c.what;
        if (!action)
            continue;
        EXPECT_EQ(action->provider, c.provider) << c.what;
        EXPECT_EQ(action->model, c.model) << c.what;
        EXPECT_EQ(action->isBuiltIn, c.isBuiltIn) << c.what;
        // No readable row sets this key, so each of them must end with the default.
        EXPECT_FALSE(action->useVisionOCR) << c.what;
    }
    // Writing: no "provider" key when absent, null model and shortcut.
    const QJsonObject written = custom("a", "p").toJson();
    EXPECT_FALSE(written.contains("provider"));
    EXPECT_TRUE(written.value("model").isNull());
    EXPECT_TRUE(written.value("shortcut").isNull());
    const auto decoded = ActionEngine::decode(ActionEngine::encode(ActionEngine::builtInActions()));
    // Decoding yields an optional, so it is checked before the arrow below reads through it.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->actions, ActionEngine::builtInActions());
}

// One unreadable element of ten: the nine others survive, the bytes are kept aside before the first save.
TEST(ActionStore, OneBadElementOfTenLosesOnlyItself) {
    ScopedDefaults defaults;
    QJsonArray array;
    for (int i = 0; i < 10; ++i) {
        QJsonObject object = custom(QStringLiteral("id%1").arg(i), QStringLiteral("p")).toJson();
        // Without its name element 4 fails to decode, as the "missing name" row above shows, while
        // the array around it stays valid JSON.
        if (i == 4)
            object.remove("name");
        array.append(object);
    }
    // The exact bytes are kept because the copy set aside later is compared with them byte for
    // byte, not by meaning.
    const QByteArray stored = QJsonDocument(array).toJson(QJsonDocument::Compact);
    defaults.store().setValue("glintframe_actions_v1", stored);
    ActionStore store(&defaults.store());
    EXPECT_EQ(store.actions().size(), 9);
    EXPECT_FALSE(ids(store.actions()).contains("id4"));
    EXPECT_FALSE(defaults.store().contains("glintframe_actions_v1.unreadable")); // loading writes nothing
    // The move is the first change to this store and therefore its first save. The original bytes
    // must reach the ".unreadable" key by then, because the main key is overwritten with the nine
    // survivors and id4 would otherwise be gone for good.
    store.move(0, 2);
    EXPECT_EQ(defaults.store().dataValue("glintframe_actions_v1.unreadable"), stored);
    EXPECT_EQ(ActionEngine::decode(defaults.store().dataValue("glintframe_actions_v1"))->actions.size(), 9);

    // When the value as a whole is no JSON there are no elements to rescue, so the store starts
    // from the built-ins instead of an empty list.
    defaults.store().setValue("glintframe_actions_v1", QByteArray("not json"));
    ActionStore broken(&defaults.store());
    EXPECT_EQ(broken.actions(), ActionEngine::builtInActions());
}

TEST(ActionStore, FreshInstallationAndRenumbering) {
    ScopedDefaults defaults;
    ActionStore fresh(&defaults.store());
    EXPECT_EQ(ids(fresh.actions()), (QStringList{"grammar", "translate", "summarize", "explain", "extract"}));
    // Showing the built-ins does not save them: the key stays absent until something changes.
    EXPECT_FALSE(defaults.store().contains("glintframe_actions_v1"));
    // An empty stored array counts like a missing one and gives the five built-ins.
    defaults.store().setValue("glintframe_actions_v1", QByteArray("[]"));
    EXPECT_EQ(ActionStore(&defaults.store()).actions().size(), 5);

    QList<AIAction> eleven;
    for (int i = 0; i < 11; ++i) {
        AIAction a = custom(QStringLiteral("a%1").arg(i), "p");
        // All eleven carry the same shortcut, so the numbers expected below can only come from
        // renumbering on load.
        a.shortcut = 7;
        eleven << a;
    }
    defaults.store().setValue("glintframe_actions_v1", ActionEngine::encode(eleven));
    ActionStore store(&defaults.store());
    // Shortcuts follow the position and stop at 9: index 0 gets 1, index 8 gets 9, and indexes 9
    // and 10 get none.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(store.actions()[i].shortcut, i < 9 ? std::optional<int>(i + 1) : std::nullopt) << i;
}

TEST(ActionStore, MovesAddsAndOneNotificationPerOperation) {
    ScopedDefaults defaults;
    ActionStore store(&defaults.store());
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(ActionStore::actionsDidChangeNotification, &context,
                                                    [&](const Notification& n) {
                                                        // Only posts sent by this store count; another
                                                        // sender of the same notification leaves the number
                                                        // alone.
                                                        if (n.sender == &store)
                                                            ++posts;
                                                    });
    store.remove("extract"); // four left: grammar translate summarize explain
    ASSERT_EQ(posts, 1);
    const QStringList four{"grammar", "translate", "summarize", "explain"};
    struct Case {
        int from, to;
        QStringList expected;
        bool saves;
    };
    // The target is a gap in the list as it was before the move. With four actions, 0 to 4 puts
    // the first one at the end, while 1 to 1 and 1 to 2 are the gaps on either side of the same
    // action and leave the order as it was, yet still save and post. Gap 5 and source 4 lie
    // outside the list, so nothing is posted.
    const QList<Case> cases{
        {0, 4, {"translate", "summarize", "explain", "grammar"}, true},
        {3, 0, {"explain", "grammar", "translate", "summarize"}, true},
        {1, 1, four, true},
        {1, 2, four, true},
        {0, 5, four, false},
        {4, 0, four, false},
    };
    for (const Case& c : cases) {
        store.resetToBuiltIns();
        store.remove("extract");
        // Resetting and removing post as well, so the counter is cleared after them to see the
        // move alone.
        posts = 0;
        store.move(c.from, c.to);
        EXPECT_EQ(ids(store.actions()), c.expected) << c.from << "→" << c.to;
        EXPECT_EQ(posts, c.saves ? 1 : 0) << c.from << "→" << c.to;
    }
    posts = 0;
    // The id is already taken by a built-in. The new action is appended under a fresh upper-case
    // id of 36 characters, the length of a UUID without braces, and the built-in keeps its own
    // prompt.
    store.add(custom("grammar", "mine"));
    EXPECT_EQ(posts, 1);
    ASSERT_EQ(store.actions().size(), 5);
    EXPECT_EQ(store.actions()[0].prompt, ActionEngine::builtInActions()[0].prompt);
    EXPECT_EQ(store.actions()[4].id.size(), 36);
    EXPECT_EQ(store.actions()[4].id, store.actions()[4].id.toUpper());
    posts = 0;
    // Unknown ids are treated differently: update does nothing and stays silent, while remove
    // leaves the list alone but still posts once.
    store.update(custom("nobody", "x"));
    EXPECT_EQ(posts, 0);
    store.remove("nobody");
    EXPECT_EQ(posts, 1);
}
