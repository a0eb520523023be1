/*
 * Checks which providers, models and reasoning efforts the chat's options popover offers, and what
 * it reports when one is chosen. Model lists come from the shared ModelService cache and from a
 * replaceable static fetcher, and keys and sign-in from the secret store. TwoProviders fills
 * these, swaps the fetcher and turns callbacks into strings that tests compare in order; it must
 * be created before a popover and outlive it. Tests that need the cached lists untouched then
 * install a fetcher that never answers.
 */
#include "AIChatTestFixture.h"

#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/providers/AIProviderID.h"
#include "ui/PopoverWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>

namespace {
// Leaves supportedReasoningEfforts as constructed, which is not the same as setting an empty list:
// the effort test uses an empty list for a model without any effort.
AIModelInfo model(const char* id, const char* name, bool vision = true) {
    AIModelInfo info;
    info.id = QString::fromLatin1(id);
    info.name = QString::fromLatin1(name);
    info.isVisionCapable = vision;
    return info;
}

// Two providers set up with known lists; fetches are counted and answered from a table.
struct TwoProviders {
    // The fetcher is static and shared by every popover, so the present one is copied before the
    // body overwrites it, and the destructor puts it back. The replacement captures this and must
    // not outlive the object.
    TwoProviders() : saved(AIChatModelOptionsPopover::fetcher()) {
        SecretStore::shared().save(QStringLiteral("anthropic_key"), QStringLiteral("sk-test"));
        // Anthropic answers through the cloud relay: signed in to the cloud.
        SecretStore::shared().save(QStringLiteral("glintframe_cloud_session"), QStringLiteral("session"));
        // Two models are cached for OpenRouter while the fetcher answers with three, so the row
        // count alone tells which list is shown.
        ModelService::shared().setCachedModels({model("vendor/a", "Model A"), model("vendor/b", "Model B")},
                                               AIProviderID::openrouter);
        ModelService::shared().setCachedModels({model("local/x", "Local X"), model("local/y", "Local Y", false)},
                                               AIProviderID::anthropic);
        AIChatModelOptionsPopover::fetcher() = [this](AIProviderID provider,
                                                      std::function<void(const QList<AIModelInfo>&)> done) {
            // Recorded before answering, and done runs inside this call, so a popover gets its
            // list before the fetcher returns.
            fetched.append(provider);
            // Anthropic is answered with an empty list although two models are cached for it. The
            // browsing test still chooses local/x and local/y afterwards, so an empty answer must
            // not wipe the cached list.
            if (provider == AIProviderID::openrouter)
                done({model("vendor/a", "Model A"), model("vendor/b", "Model B"), model("vendor/c", "Model C")});
            else
                done({});
        };
    }
    ~TwoProviders() { AIChatModelOptionsPopover::fetcher() = saved; }
    // Each callback becomes one line in events, such as "provider anthropic local/y", "model
    // local/x" or "effort high", so a single list comparison covers kind, value and order. The
    // lambdas write through this.
    AIChatModelOptionsPopover::Callbacks callbacks() {
        AIChatModelOptionsPopover::Callbacks c;
        c.onProviderSelected = [this](AIProviderID id, const QString& m) {
            events.append(QStringLiteral("provider ") + AIProviders::rawValue(id) + QLatin1Char(' ') + m);
        };
        c.onModelSelected = [this](const QString& m) { events.append(QStringLiteral("model ") + m); };
        c.onReasoningEffortSelected = [this](AIReasoningEffort e) {
            events.append(QStringLiteral("effort ") + AIReasoningEfforts::rawValue(e));
        };
        return c;
    }
    // Finds a row by its key: the provider's raw value, a slash and the model ID, which may hold
    // slashes itself, as in "openrouter/vendor/a". Gives -1 when no row has that key.
    static int rowOf(const AIChatModelOptionsPopover& options, const QString& key) {
        for (int i = 0; i < options.rows().size(); ++i)
            if (AIChatModelOptionsPopover::selectionKey(options.rows()[i]) == key)
                return i;
        return -1;
    }
    static QStringList shown(const AIChatModelOptionsPopover& options) {
        QStringList rows;
        // Model rows are listed by key, so the same model ID under two providers stays distinct.
        // Headers, messages and the typed id are listed by their text.
        for (const AIChatModelOptionsPopover::Row& row : options.rows())
            rows.append(row.kind == AIChatModelOptionsPopover::Row::Kind::model
                            ? AIChatModelOptionsPopover::selectionKey(row)
                            : row.text);
        return rows;
    }
    std::function<void(AIProviderID, std::function<void(const QList<AIModelInfo>&)>)> saved;
    // In call order with repeats kept, so a list fetched twice shows up as a second entry.
    QList<AIProviderID> fetched;
    QStringList events;
};
} // namespace

// Browsing another provider only shows its models: the chat keeps its provider until a model of that
// provider is chosen, and only then is the provider reported. Each list is fetched once per opening.
TEST_F(AIChatFixture, ModelOptionsBrowsingNeverSwitchesTheProvider) {
    TwoProviders two;
    AIChatModelOptionsPopover options(AIProviderID::openrouter, QStringLiteral("vendor/a"), AIReasoningEffort::low,
                                      false, two.callbacks());
    options.show();
    settle();
    EXPECT_EQ(options.rows().size(), 3) << "the fetched list replaced the cached one";

    // Going back and forth visits Anthropic twice and returns to OpenRouter once; the fetch list
    // below must still hold one entry for each.
    options.browseProvider(AIProviderID::anthropic);
    options.browseProvider(AIProviderID::openrouter);
    options.browseProvider(AIProviderID::anthropic);
    settle();
    EXPECT_TRUE(two.events.isEmpty()) << two.events.join(QLatin1Char(';')).toStdString();
    // The popover keeps two providers apart: the one the chat uses and the one whose list is on
    // view. The active button follows the first, so browsing leaves OpenRouter lit.
    EXPECT_EQ(options.provider(), AIProviderID::openrouter);
    EXPECT_EQ(options.browsingProvider(), AIProviderID::anthropic);
    EXPECT_TRUE(options.providerButton(AIProviderID::openrouter)->isActive());
    EXPECT_FALSE(options.providerButton(AIProviderID::anthropic)->isActive());
    EXPECT_EQ(two.fetched, (QList<AIProviderID>{AIProviderID::openrouter, AIProviderID::anthropic}));

    options.chooseRow(TwoProviders::rowOf(options, QStringLiteral("anthropic/local/y")), false);
    // value(0) gives an empty string if nothing was reported, so a failure shows as a mismatch
    // instead of an index out of range. The provider event already carries the model.
    EXPECT_EQ(two.events.value(0), QStringLiteral("provider anthropic local/y"));
    // The choice is also stored in the shared service as that provider's selected model, apart
    // from the callback.
    EXPECT_EQ(ModelService::shared().selectedChatModelID(AIProviderID::anthropic), QStringLiteral("local/y"));
    EXPECT_TRUE(options.providerButton(AIProviderID::anthropic)->isActive());
    two.events.clear();
    // Anthropic is the chat's provider by now, so a second model of it is reported as a model
    // change alone.
    options.chooseRow(TwoProviders::rowOf(options, QStringLiteral("anthropic/local/x")), false);
    EXPECT_EQ(two.events, QStringList{QStringLiteral("model local/x")});
}

// What the list shows for a search: every offered provider's matches under its name, the browsed
// provider first; a typed id on its own "Custom" row unless the model must read images.
TEST_F(AIChatFixture, ModelOptionsSearchAcrossProviders) {
    TwoProviders two;
    two.fetched.clear();
    // Never calls done, so the cached lists stay as they are. The table's answer would bring in
    // "Model C", which matches the first query and would add a row.
    AIChatModelOptionsPopover::fetcher() = [](AIProviderID, std::function<void(const QList<AIModelInfo>&)>) {};
    struct Case {
        const char* query;
        bool vision;
        QStringList rows;
    };
    // Matching covers names and IDs and ignores case: "model" finds Model A and Model B by name,
    // "VENDOR/A" finds vendor/a by ID and, being a listed ID, gets no Custom row. With vision
    // required, "local" loses local/y, which cannot read images, and its Custom row too. Providers
    // without a match get no header.
    const QList<Case> cases{
        {"model",
         false,
         {QStringLiteral("OpenRouter"), QStringLiteral("openrouter/vendor/a"), QStringLiteral("openrouter/vendor/b"),
          QStringLiteral("Custom"), QStringLiteral("model")}},
        {"local",
         false,
         {QStringLiteral("Anthropic"), QStringLiteral("anthropic/local/x"), QStringLiteral("anthropic/local/y"),
          QStringLiteral("Custom"), QStringLiteral("local")}},
        {"local", true, {QStringLiteral("Anthropic"), QStringLiteral("anthropic/local/x")}},
        {"VENDOR/A", false, {QStringLiteral("OpenRouter"), QStringLiteral("openrouter/vendor/a")}},
        {"zzz", true, {QStringLiteral("No matching models")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // A new popover for each case, so no search text or highlight carries over from the one
        // before.
        AIChatModelOptionsPopover options(AIProviderID::openrouter, QStringLiteral("vendor/a"), AIReasoningEffort::low,
                                          c.vision, two.callbacks());
        options.searchField()->setText(QString::fromLatin1(c.query));
        EXPECT_EQ(TwoProviders::shown(options), c.rows);
        // The first model (or the typed id) is highlighted, so Return chooses it.
        const int highlighted = options.highlightedRow();
        // A single row is the "No matching models" message, which cannot be chosen, so nothing may
        // be highlighted. Longer lists start with a header, which the highlight has to skip.
        if (c.rows.size() > 1) {
            // Fatal, because -1 would be used as an index on the next line.
            ASSERT_GE(highlighted, 0);
            EXPECT_EQ(options.rows()[highlighted].kind != AIChatModelOptionsPopover::Row::Kind::header, true);
        } else {
            EXPECT_EQ(highlighted, -1);
        }
    }
}

// The effort part follows the chosen model: a model with one effort fixes it (and reports it), one with
// none says so and keeps the effort.
TEST_F(AIChatFixture, ModelOptionsEffortFollowsTheModel) {
    TwoProviders two;
    AIModelInfo fixed = model("vendor/fixed", "Fixed");
    fixed.supportedReasoningEfforts = QList<AIReasoningEffort>{AIReasoningEffort::high};
    AIModelInfo none = model("vendor/none", "None");
    none.supportedReasoningEfforts = QList<AIReasoningEffort>{};
    AIModelInfo several = model("vendor/several", "Several");
    several.supportedReasoningEfforts =
        QList<AIReasoningEffort>{AIReasoningEffort::low, AIReasoningEffort::medium, AIReasoningEffort::high};
    // Replaces the OpenRouter list that TwoProviders cached, so it has to come after it. The
    // silent fetcher below then keeps these three models from being replaced in turn.
    ModelService::shared().setCachedModels({fixed, none, several}, AIProviderID::openrouter);
    AIChatModelOptionsPopover::fetcher() = [](AIProviderID, std::function<void(const QList<AIModelInfo>&)>) {};
    AIChatModelOptionsPopover options(AIProviderID::openrouter, QStringLiteral("vendor/several"),
                                      AIReasoningEffort::low, false, two.callbacks());
    options.show();
    // isHidden looks at the control's own state, so the check does not depend on whether its
    // parents are on screen.
    EXPECT_FALSE(options.effortControl()->isHidden());
    // The chat starts at low, which this model does not support, so the effort moves to high and
    // is reported after the model.
    options.selectModel(QStringLiteral("vendor/fixed"), AIProviderID::openrouter);
    EXPECT_EQ(options.effortStatusLabel()->text(), QStringLiteral("High, fixed for this model"));
    EXPECT_TRUE(options.effortControl()->isHidden());
    options.selectModel(QStringLiteral("vendor/none"), AIProviderID::openrouter);
    EXPECT_EQ(options.effortStatusLabel()->text(), QStringLiteral("Not adjustable for this model"));
    // High is what the fixed model left behind, not the low the popover was opened with. Since the
    // effort did not change, vendor/none adds a model event and no effort event.
    EXPECT_EQ(options.selectedReasoningEffort(), AIReasoningEffort::high);
    EXPECT_EQ(two.events, (QStringList{QStringLiteral("model vendor/fixed"), QStringLiteral("effort high"),
                                       QStringLiteral("model vendor/none")}));
}

// Ollama cannot answer in this version: the options never offer it. A chat that still names it shows
// it, with a list that says it cannot answer yet and nothing of it to choose, not even a typed id.
TEST_F(AIChatFixture, ModelOptionsOfferNoProviderThatCannotAnswer) {
    TwoProviders two;
    // Ollama is switched on and has a cached model, so its absence below cannot come from being
    // disabled or having an empty list.
    AIProviders::setEnabled(AIProviderID::ollama, true);
    ModelService::shared().setCachedModels({model("llava", "LLaVA")}, AIProviderID::ollama);
    {
        AIChatModelOptionsPopover options(AIProviderID::openrouter, QStringLiteral("vendor/a"), AIReasoningEffort::low,
                                          false, two.callbacks());
        EXPECT_EQ(options.providerButton(AIProviderID::ollama), nullptr);
        // This is the cached Ollama model's ID: were the provider searched, an Ollama header and a
        // model row would appear here.
        options.searchField()->setText(QStringLiteral("llava"));
        EXPECT_EQ(TwoProviders::shown(options), (QStringList{QStringLiteral("Custom"), QStringLiteral("llava")}))
            << "only as an id typed for OpenRouter";
    }
    // Drops what the first popover fetched, so the check below speaks only for the one opened on
    // Ollama.
    two.fetched.clear();
    AIChatModelOptionsPopover options(AIProviderID::ollama, QStringLiteral("llava"), AIReasoningEffort::low, false,
                                      two.callbacks());
    options.show();
    settle();
    ASSERT_NE(options.providerButton(AIProviderID::ollama), nullptr);
    const QString cannot =
        QStringLiteral("Ollama (Local) is not available yet. Requests for local models are never sent to the cloud.");
    EXPECT_EQ(TwoProviders::shown(options), QStringList{cannot});
    EXPECT_FALSE(two.fetched.contains(AIProviderID::ollama)) << "no list is asked of it";
    // Tries the keyboard both ways: Return right after typing, then Return after moving down, in
    // case the arrow key reaches a row that was not highlighted at first.
    QTest::keyClicks(options.searchField(), QStringLiteral("llava"));
    QTest::keyClick(options.searchField(), Qt::Key_Return);
    QTest::keyClick(options.searchField(), Qt::Key_Down);
    QTest::keyClick(options.searchField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(two.events.isEmpty()) << two.events.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(options.provider(), AIProviderID::ollama);
    // The other providers stay in reach.
    options.browseProvider(AIProviderID::openrouter);
    options.chooseRow(TwoProviders::rowOf(options, QStringLiteral("openrouter/vendor/b")), false);
    // Comparing the whole list shows that a switch of provider is one event, with no separate
    // model event after it.
    EXPECT_EQ(two.events, QStringList{QStringLiteral("provider openrouter vendor/b")});
}

// OpenAI and Anthropic answer through the cloud relay: with a key and no cloud sign-in every question
// would fail, so they are offered only once the user is signed in.
TEST_F(AIChatFixture, ModelOptionsOfferKeyProvidersOfTheRelayOnlyWhenSignedIn) {
    // Written straight into the fixture's fake store. Both keys are there from the start, so the
    // session is the only thing that changes between the two checks.
    secrets.items.insert(QStringLiteral("openai_key"), QByteArray("sk-openai"));
    secrets.items.insert(QStringLiteral("anthropic_key"), QByteArray("sk-anthropic"));
    EXPECT_EQ(AIChatModelOptionsPopover::offeredProviders(AIProviderID::openrouter),
              QList<AIProviderID>{AIProviderID::openrouter});
    secrets.items.insert(QStringLiteral("glintframe_cloud_session"), QByteArray("session"));
    // The sign-in also brings in the cloud's own provider. The order is fixed and not led by the
    // chat's current provider, which comes second here. No popover is needed: each call works the
    // list out again from the secrets.
    EXPECT_EQ(AIChatModelOptionsPopover::offeredProviders(AIProviderID::openrouter),
              (QList<AIProviderID>{AIProviderID::glintframe, AIProviderID::openrouter, AIProviderID::openai,
                                   AIProviderID::anthropic}));
}

// A model with every effort: each segment of the effort control shows its whole label, as the popover
// is shown at its anchor.
TEST_F(AIChatFixture, ModelOptionsShowEveryEffortLabelWhole) {
    AIModelInfo seven = model("vendor/seven", "Seven Efforts");
    seven.supportedReasoningEfforts = AIReasoningEfforts::allCases();
    ModelService::shared().setCachedModels({seven, model("vendor/a", "Model A")}, AIProviderID::openrouter);
    // Key and session make Anthropic an offered provider too, so the popover is measured with more
    // than one provider in it.
    SecretStore::shared().save(QStringLiteral("anthropic_key"), QStringLiteral("sk-test"));
    SecretStore::shared().save(QStringLiteral("glintframe_cloud_session"), QStringLiteral("session"));
    // Covers both ways to the full control: opened on the model that has it, and opened on another
    // model and switched while the popover is already laid out.
    for (const char* current : {"vendor/seven", "vendor/a"}) {
        SCOPED_TRACE(current);
        QWidget anchor;
        anchor.resize(200, 40);
        anchor.show();
        // The QPointer turns null if closing already destroys the popover, which makes the delete
        // at the end of the loop harmless in either case.
        QPointer<PopoverWindow> popover = AIChatModelOptionsPopover::present(
            &anchor, AIProviderID::openrouter, QString::fromLatin1(current), AIReasoningEffort::low, false, {});
        settle();
        auto* options = popover->findChild<AIChatModelOptionsPopover*>();
        ASSERT_TRUE(options);
        // Chosen in the popover, the model with seven efforts brings its control into the bar.
        if (options->effortControl()->isHidden())
            options->selectModel(QStringLiteral("vendor/seven"), AIProviderID::openrouter);
        // Choosing a model can bring the control in, so the layout has to settle again before
        // widths and positions are read.
        settle();
        const QList<QPushButton*> segments = options->effortControl()->findChildren<QPushButton*>();
        ASSERT_EQ(segments.size(), 7);
        for (QPushButton* segment : segments) {
            const QStyle* style = segment->style();
            // What the style takes from the button's width: its margin once and its frame on both
            // sides. With a margin of 6 and a frame of 2 that is 10, so a segment 60 wide has 50
            // left for its label.
            const int margins = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, segment) +
                                2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, segment);
            EXPECT_GE(segment->width() - margins, segment->fontMetrics().horizontalAdvance(segment->text()))
                << segment->text().toStdString() << " is cut";
            // A segment's geometry is relative to its parent, so it is shifted by the parent's
            // place in the popover: a segment at (40, 2) in a parent at (10, 300) is checked at
            // (50, 302).
            EXPECT_TRUE(options->rect().contains(
                segment->geometry().translated(segment->parentWidget()->mapTo(options, QPoint(0, 0)))))
                << segment->text().toStdString() << " lies outside the popover";
        }
        // Removed before the anchor leaves scope, so the next round starts with no popover left
        // over.
        popover->close();
        delete popover;
    }
}
