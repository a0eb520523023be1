/*
 * Checks how models are priced, searched, sorted and stored. The pricing, search and sorting
 * helpers are run through tables of inputs and expected results, without any stored state. The
 * ModelService tests work on a UserDefaults file in a temporary folder: lists, favorites and
 * selections are written through the service or straight into the store and then read back,
 * sometimes through a second service. Several of them depend on the order of writes and reads,
 * since they check what an earlier step left behind.
 */
#include "ai/providers/models/ModelPricing.h"
#include "ai/providers/models/ModelSearch.h"
#include "ai/providers/models/ModelService.h"
#include "ai/providers/models/ModelSorting.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
using E = AIReasoningEffort;

// The id doubles as the display name. Prices are dollars per single token, so 0.000003 reads as $3
// per million.
AIModelInfo priced(const QString& id, std::optional<double> prompt, std::optional<double> completion,
                   const QString& provider = QStringLiteral("openrouter")) {
    AIModelInfo m{id, id, provider, false};
    m.promptPrice = prompt;
    m.completionPrice = completion;
    return m;
}

// A service over its own settings file, as a fresh installation has it.
struct Store {
    // The order of the members matters: they are built from top to bottom and destroyed in
    // reverse. The folder must exist before the settings file in it, and the service points to
    // defaults, which has to outlive it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ModelService service{&defaults};
};
} // namespace

// Order of precedence: a display text wins, then usable figures, then what is known from the
// model's name or provider. "Free" is a known price, while nullopt means that nothing can be said.
TEST(ModelPricing, PriceTextTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        AIModelInfo model;
        std::optional<QString> text;
    };
    AIModelInfo displayed = priced(QStringLiteral("x"), 0.000003, 0.000015);
    displayed.priceDisplay = QStringLiteral("Included with plan");
    AIModelInfo emptyDisplay = priced(QStringLiteral("x"), 0.000003, 0.000015);
    // A display without text must not hide the figures; the row expects $3 / $15.
    emptyDisplay.priceDisplay = QString();
    // Worked cases: 0.00000075 times a million is $0.75, and equal prices collapse into one, as in
    // "$0.16/M". A missing half can come from the model's family: o1-preview keeps its given $2
    // and gains $60. An infinite completion price is dropped and leaves "$2/M", but a prompt price
    // that is not a number makes the whole text unknown.
    const Row rows[] = {
        {displayed, QStringLiteral("Included with plan")},
        {emptyDisplay, QStringLiteral("$3 / $15 per 1M")},
        {priced("a", 0.00000075, 0.00000375), QStringLiteral("$0.75 / $3.75 per 1M")},
        {priced("a", 0.0000001, 0.0000004), QStringLiteral("$0.10 / $0.40 per 1M")},
        {priced("a", 0.00000016, 0.00000016), QStringLiteral("$0.16/M")},
        {priced("a", 0.000075, 0.00015), QStringLiteral("$75 / $150 per 1M")},
        {priced("a", 0, 0.000002), QStringLiteral("$0 / $2 per 1M")},
        {priced("a", 0, 0), QStringLiteral("Free")},
        {priced("a", 0, std::nullopt), QStringLiteral("Free")},
        {priced("a", 0.0000011, 0.0000044), QStringLiteral("$1.10 / $4.40 per 1M")},
        {priced("vendor/model:free", std::nullopt, std::nullopt), QStringLiteral("Free")},
        {priced("gpt-4o", std::nullopt, std::nullopt, "openai"), std::nullopt},
        {priced("mystery", std::nullopt, std::nullopt, "ollama"), QStringLiteral("Free (Local)")},
        {priced("glintframe/x", std::nullopt, std::nullopt, "glintframe"), QStringLiteral("Included with plan")},
        {priced("o1-preview", 0.000002, std::nullopt, "openai"), QStringLiteral("$2 / $60 per 1M")},
        // Unusable prices are unknown, never "$-1.000/M" or "$nan".
        {priced("openrouter/auto", -1, -1), std::nullopt},
        {priced("a", nan, 0.000002), std::nullopt},
        {priced("a", 0.000002, inf), QStringLiteral("$2/M")},
        // "o1" is a family at the start of a name, not two letters anywhere.
        {priced("openai/o1-mini", std::nullopt, std::nullopt), QStringLiteral("$15 / $60 per 1M")},
        {priced("acme/turbo1", std::nullopt, std::nullopt), std::nullopt},
        {priced("claude-3-opus-20240229", std::nullopt, std::nullopt, "anthropic"), QStringLiteral("$15 / $75 per 1M")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ModelPricing::priceText(row.model), row.text) << row.model.id.toStdString();
}

// German writes a decimal comma and groups thousands with a dot, so a formatter that followed the
// locale would not give "$2.50".
TEST(ModelPricing, FormattingIsLocaleFree) {
    // A default-constructed QLocale is the current default, kept here for restoring at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Amounts under a cent keep a third decimal, other fractions get two, and whole amounts get
    // none.
    EXPECT_EQ(ModelPricing::formatPerMillionPrice(0.005), "$0.005");
    EXPECT_EQ(ModelPricing::formatPerMillionPrice(0.25), "$0.25");
    EXPECT_EQ(ModelPricing::formatPerMillionPrice(2.5), "$2.50");
    EXPECT_EQ(ModelPricing::formatPerMillionPrice(1500), "$1500");
    EXPECT_EQ(ModelPricing::formatPerMillionPrice(0), "$0");
    // A negative amount has no text at all, unlike zero, which is a real price.
    EXPECT_EQ(ModelPricing::formatPerMillionPrice(-1), "");
    // The default locale applies to the whole process. The checks above are EXPECTs, which do not
    // leave the function on failure, so this line is still reached.
    QLocale::setDefault(saved);
}

// Case, outer spaces, punctuation and accents do not count, and words may come in another order
// than in the name: "sonnet 3.7" finds "Claude 3.7 Sonnet". Near misses are pinned both ways:
// "sonnet5" is accepted but "sonnet37" is not, and "o1" must not find o3-mini. An empty query
// matches.
TEST(ModelSearch, QueryTable) {
    const AIModelInfo preview{"gpt-4.5-preview", "GPT-4.5 Preview", "openai", true};
    const AIModelInfo sonnet{"claude-3-7-sonnet-20250219", "Claude 3.7 Sonnet", "anthropic", true};
    const AIModelInfo mini{"o3-mini", "o3-mini", "openai", false};
    const AIModelInfo opus{"claude-3-opus-20240229", "Claude 3 Opus", "anthropic", true};
    const AIModelInfo accented{"mistral/pixtral", "Pixtràl Ünïcode", "openrouter", true};
    struct Row {
        const AIModelInfo* model;
        const char* query;
        bool matches;
    };
    const Row rows[] = {
        {&preview, "  PREVIEW ", true}, {&preview, "gpt4.5", true},    {&preview, "gpt45", true},
        {&sonnet, "37", true},          {&sonnet, "sonnet 3.7", true}, {&sonnet, "sonnet37", false},
        {&sonnet, "sonnet5", true},     {&sonnet, "opus", false},      {&mini, "o1", false},
        {&opus, "op3", true},           {&preview, "", true},          {&accented, "pixtral unicode", true},
        {&accented, "PIXTRÀL", true},   {&accented, "unïcode", true},  {&opus, "zz", false},
    };
    for (const Row& row : rows) {
        // The accented queries are UTF-8 bytes in a plain char string, so they are decoded
        // explicitly.
        const QString query = QString::fromUtf8(row.query);
        EXPECT_EQ(ModelSearch::matchesSearchQuery(*row.model, query), row.matches)
            << row.model->id.toStdString() << " / " << row.query;
        // The precomputed form answers the same as the per-call form.
        EXPECT_EQ(ModelSearchQuery(query).matches(ModelSearchText::of(*row.model)), row.matches) << row.query;
    }
}

// Sorting as plain text would put "Model 10" before "Model 2". "Alpha" and "alpha" count as equal,
// so d stays ahead of e as in the input.
TEST(ModelSorting, NamesInFileBrowserOrderAndStable) {
    QList<AIModelInfo> models{{"c", "Model 10", "x", false},
                              {"a", "beta", "x", false},
                              {"b", "Model 2", "x", false},
                              {"d", "Alpha", "x", false},
                              {"e", "alpha", "x", false}};
    ModelSorting::sortModelsByName(models);
    QStringList order;
    for (const AIModelInfo& m : models)
        order << m.id;
    // Case is ignored and equal names keep their order; numbers compare by value.
    EXPECT_EQ(order, (QStringList{"d", "e", "a", "b", "c"}));
}

// With nothing stored, the lists come from the defaults in the code. The counts change with those
// defaults, so adding or removing a built-in model means updating them here.
TEST(ModelService, FreshInstallationGivesBuiltInLists) {
    Store s;
    EXPECT_TRUE(s.service.cachedModels(AIProviderID::glintframe).isEmpty());
    EXPECT_EQ(s.service.cachedModels(AIProviderID::chatgpt).size(), 3);
    EXPECT_EQ(s.service.cachedModels(AIProviderID::openrouter).size(), 8);
    EXPECT_EQ(s.service.cachedModels(AIProviderID::openai).size(), 3);
    EXPECT_EQ(s.service.cachedModels(AIProviderID::anthropic).size(), 4);
    EXPECT_EQ(s.service.cachedModels(AIProviderID::ollama).size(), 4);
}

// One model has the optional fields filled and one has none, so the round trip shows both that
// values survive and that absent ones stay absent.
TEST(ModelService, CacheRoundTripThroughTheSettingsFile) {
    Store s;
    AIModelInfo full{"glintframe/gpt-5", "GPT-5", "glintframe", true};
    full.contextLength = 400000;
    full.promptPrice = 0.00000125;
    full.completionPrice = 0.00001;
    full.priceDisplay = QStringLiteral("Included with plan");
    // Deliberately not in canonical order: the stored model must come back exactly as given, while
    // reasoningEfforts() further down returns low before high.
    full.supportedReasoningEfforts = QList<E>{E::high, E::low};
    const AIModelInfo bare{"glintframe/small", "Small", "glintframe", false};
    s.service.setCachedModels({full, bare}, AIProviderID::glintframe);

    // A second store on the same file sees what the first one wrote.
    UserDefaults reopened(s.defaults.filePath());
    ModelService again(&reopened);
    const QList<AIModelInfo> back = again.cachedModels(AIProviderID::glintframe);
    // Guards the two index reads that follow.
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], full);
    EXPECT_EQ(back[1], bare);
    // Absent fields are left out of the stored JSON, not written as null.
    const QByteArray stored = reopened.dataValue(QStringLiteral("cached_models_glintframe"));
    EXPECT_FALSE(stored.contains("null"));
    // Only the first model has a context length, so a second occurrence would mean that the absent
    // one was written too.
    EXPECT_EQ(stored.count("contextLength"), 1);

    // Efforts come back in canonical order; an empty reported list stays empty.
    EXPECT_EQ(again.reasoningEfforts(AIProviderID::glintframe, "glintframe/gpt-5"), (QList<E>{E::low, E::high}));
}

TEST(ModelService, UnreadableAndForeignCaches) {
    Store s;
    // A list that cannot be parsed falls back to the 8 built-in models, and the stored bytes are
    // left in place.
    s.defaults.setValue(QStringLiteral("cached_models_openrouter"), QByteArray("{not json"));
    EXPECT_EQ(s.service.cachedModels(AIProviderID::openrouter).size(), 8);
    EXPECT_TRUE(s.defaults.contains(QStringLiteral("cached_models_openrouter")));

    // The second id has another provider's prefix although its provider field agrees. That one
    // entry discards the whole list, including the valid first one, and unlike the unparsable case
    // the key does not remain.
    s.service.setCachedModels({{"glintframe/a", "A", "glintframe", true}, {"openai/gpt-5", "B", "glintframe", true}},
                              AIProviderID::glintframe);
    EXPECT_TRUE(s.service.cachedModels(AIProviderID::glintframe).isEmpty());
    EXPECT_FALSE(s.defaults.contains(QStringLiteral("cached_models_glintframe")));

    // One element with an effort nobody knows makes the whole list unreadable.
    s.defaults.setValue(QStringLiteral("cached_models_openai"),
                        QByteArray(R"([{"id":"a","name":"A","provider":"openai","isVisionCapable":true},)"
                                   R"({"id":"b","name":"B","provider":"openai","isVisionCapable":true,)"
                                   R"("supportedReasoningEfforts":["turbo"]}])"));
    // The first element is readable on its own, yet the result is the full default list and not a
    // partial one.
    EXPECT_EQ(s.service.cachedModels(AIProviderID::openai), ModelService::defaultModels(AIProviderID::openai));
}

// Each write is followed by a read, so a decoded list kept from an earlier read would show up as
// the old name.
TEST(ModelService, DecodedListFollowsEveryChange) {
    Store s;
    s.service.setCachedModels({{"a", "First", "openai", false}}, AIProviderID::openai);
    EXPECT_EQ(s.service.cachedModels(AIProviderID::openai).first().name, "First");
    s.service.setCachedModels({{"a", "Second", "openai", false}}, AIProviderID::openai);
    EXPECT_EQ(s.service.cachedModels(AIProviderID::openai).first().name, "Second");
    // Written behind the service's back, straight into the store.
    s.defaults.setValue(QStringLiteral("cached_models_openai"),
                        ModelService::encodeModels({{"a", "Third", "openai", false}}));
    EXPECT_EQ(s.service.cachedModels(AIProviderID::openai).first().name, "Third");
}

// Favorites saved before the clean-up flag existed are dropped once. After that the flag protects
// new ones.
TEST(ModelService, FavoritesSelectionAndLegacyCleanUp) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // Has to be stored before the service is created, to stand for favorites left by an earlier
    // installation.
    defaults.setValue(QStringLiteral("favorite_models_openai"), QVariantList{"old"});
    defaults.setValue(QStringLiteral("favorite_models_ollama"), QVariantList{"old"});
    ModelService first(&defaults);
    EXPECT_TRUE(first.favoriteModelIDs(AIProviderID::openai).isEmpty());
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("did_clear_legacy_default_favorites")));

    // The result is the new state: true when the model has become a favorite, false when it no
    // longer is one.
    EXPECT_TRUE(first.toggleFavorite("gpt-5", AIProviderID::openai));
    // A new service on the same settings finds the flag set, so it must keep gpt-5 and not clear
    // the list again.
    ModelService second(&defaults);
    EXPECT_EQ(second.favoriteModelIDs(AIProviderID::openai), QStringList{"gpt-5"});
    EXPECT_FALSE(second.toggleFavorite("gpt-5", AIProviderID::openai));
    // Removing the last favorite leaves an empty array under the key; the key itself stays.
    EXPECT_TRUE(defaults.contains(QStringLiteral("favorite_models_openai")));
    EXPECT_TRUE(defaults.arrayValue(QStringLiteral("favorite_models_openai")).isEmpty());

    second.setSelectedChatModelID("  o3  ", AIProviderID::openai);
    EXPECT_EQ(second.selectedChatModelID(AIProviderID::openai), "o3");
    // After trimming nothing remains, which clears the selection: the key is removed and no empty
    // id is stored.
    second.setSelectedChatModelID(" \n ", AIProviderID::openai);
    EXPECT_FALSE(defaults.contains(QStringLiteral("chat_selected_model_openai")));
}

// First the efforts known from provider and id alone, then how a list reported with a cached model
// takes precedence over them.
TEST(ModelService, EffortTables) {
    struct Row {
        AIProviderID provider;
        const char* id;
        QList<E> efforts;
    };
    // Ids match with a vendor prefix, with a tag such as ":20b" and in upper case. An empty list,
    // as for gpt-4o, means that no effort can be chosen.
    const Row rows[] = {
        {AIProviderID::openrouter, "openai/gpt-5.1-codex-max", {E::none, E::low, E::medium, E::high, E::xhigh}},
        {AIProviderID::openrouter, "anthropic/claude-opus-4-6", {E::low, E::medium, E::high, E::max}},
        {AIProviderID::openrouter, "google/gemini-3-pro", {E::minimal, E::low, E::medium, E::high}},
        {AIProviderID::openai, "gpt-4o", {}},
        {AIProviderID::openai, "o4-mini", {E::low, E::medium, E::high}},
        {AIProviderID::ollama, "gpt-oss:20b", {E::low, E::medium, E::high}},
        {AIProviderID::openai, "GPT-5-PRO", {E::high}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ModelService::knownReasoningEfforts(row.provider, row.id), row.efforts) << row.id;

    Store s;
    AIModelInfo reported{"gpt-5", "GPT-5", "openai", true};
    // A list that is present but empty is an answer in itself, namely no efforts, and must not
    // fall back to the known table.
    reported.supportedReasoningEfforts = QList<E>{};
    s.service.setCachedModels({reported}, AIProviderID::openai);
    EXPECT_TRUE(s.service.reasoningEfforts(AIProviderID::openai, "gpt-5").isEmpty());
    // o3 is not in the cached list, so its efforts come from the known table.
    EXPECT_EQ(s.service.reasoningEfforts(AIProviderID::openai, "o3"), (QList<E>{E::low, E::medium, E::high}));
}
