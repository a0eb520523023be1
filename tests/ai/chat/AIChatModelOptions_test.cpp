#include "AIChatTestFixture.h"

#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/providers/models/ModelPickerPopoverViewController.h"

#include <QComboBox>
#include <QListView>

namespace {
AIModelInfo model(const char* id, const char* name, bool vision = true) {
    AIModelInfo info;
    info.id = QString::fromLatin1(id);
    info.name = QString::fromLatin1(name);
    info.isVisionCapable = vision;
    return info;
}
} // namespace

// Every choice reaches the chat the moment it is made, and each provider's list is fetched once per
// opening however often the user switches back to it.
TEST_F(AIChatFixture, ModelOptionsReportChoicesAndFetchEachProviderOnce) {
    ModelService::shared().setCachedModels({model("vendor/a", "Model A"), model("vendor/b", "Model B")},
                                           AIProviderID::openrouter);
    ModelService::shared().setCachedModels({model("local/x", "Local X"), model("local/y", "Local Y")},
                                           AIProviderID::ollama);
    QList<AIProviderID> fetched;
    auto saved = AIChatModelOptionsPopover::fetcher();
    AIChatModelOptionsPopover::fetcher() = [&](AIProviderID provider,
                                               std::function<void(const QList<AIModelInfo>&)> done) {
        fetched.append(provider);
        if (provider == AIProviderID::openrouter)
            done({model("vendor/a", "Model A"), model("vendor/b", "Model B"), model("vendor/c", "Model C")});
    };
    QStringList events;
    AIChatModelOptionsPopover::Callbacks callbacks;
    callbacks.onProviderSelected = [&](AIProviderID id, const QString& m) {
        events.append(QStringLiteral("provider ") + AIProviders::rawValue(id) + QLatin1Char(' ') + m);
    };
    callbacks.onModelSelected = [&](const QString& m) { events.append(QStringLiteral("model ") + m); };
    callbacks.onReasoningEffortSelected = [&](AIReasoningEffort e) {
        events.append(QStringLiteral("effort ") + AIReasoningEfforts::rawValue(e));
    };
    AIChatModelOptionsPopover options(AIProviderID::openrouter, QStringLiteral("vendor/a"), AIReasoningEffort::low,
                                      false, callbacks);
    options.resize(360, 440);
    options.show();
    settle();
    // The fetched list replaced the cached one.
    EXPECT_EQ(options.modelList()->allModels().size(), 3);

    const int ollama = options.providerBox()->findData(QStringLiteral("ollama"));
    ASSERT_GE(ollama, 0);
    options.providerBox()->setCurrentIndex(ollama);
    Q_EMIT options.providerBox()->activated(ollama);
    settle();
    const int openrouter = options.providerBox()->findData(QStringLiteral("openrouter"));
    options.providerBox()->setCurrentIndex(openrouter);
    Q_EMIT options.providerBox()->activated(openrouter);
    settle();
    EXPECT_EQ(fetched, (QList<AIProviderID>{AIProviderID::openrouter, AIProviderID::ollama}));

    QListView* table = options.modelList()->tableView();
    QModelIndex second;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (table->model()->index(row, 0).data().toString().contains(QStringLiteral("Model B")))
            second = table->model()->index(row, 0);
    ASSERT_TRUE(second.isValid());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(second).center());
    settle();
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events[0], QStringLiteral("provider ollama local/x"));
    EXPECT_TRUE(events[1].startsWith(QStringLiteral("provider openrouter ")));
    EXPECT_EQ(events.last(), QStringLiteral("model vendor/b"));
    AIChatModelOptionsPopover::fetcher() = saved;
}
