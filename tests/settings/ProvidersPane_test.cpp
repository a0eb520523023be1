#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ThreadSignal.h"
#include "ai/actions/ActionStore.h"
#include "ai/providers/OpenRouterProvider.h"
#include "ai/providers/models/ModelService.h"
#include "platform/Appearance.h"
#include "settings/ProviderStatusPill.h"
#include "settings/ProvidersSettingsView.h"
#include "settings/SettingsConfirmation.h"
#include "support/Eventually.h"
#include "ui/SettingsNavigationRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Lets the posted layout requests run, as the event loop does before the user can click.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A check box takes clicks on its box and text only: click the box.
void clickSwitch(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

struct ProvidersFixture {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    FakeHttpServer server;
    std::unique_ptr<ProvidersSettingsView> pane;
    QList<AIProviderID> staleModels;

    ProvidersFixture() {
        qputenv("GLINTFRAME_ENDPOINT_OPENAI", (server.baseUrl().toString() + "/v1").toUtf8());
        qputenv("GLINTFRAME_ENDPOINT_ANTHROPIC", (server.baseUrl().toString() + "/v1").toUtf8());
    }
    ~ProvidersFixture() {
        tests.reset();
        saves.reset();
        pane.reset();
        qunsetenv("GLINTFRAME_ENDPOINT_OPENAI");
        qunsetenv("GLINTFRAME_ENDPOINT_ANTHROPIC");
        SettingsConfirmation::setAnswerForTesting({});
    }
    ProvidersSettingsView& make() {
        pane = std::make_unique<ProvidersSettingsView>();
        pane->onModelsStale = [this](AIProviderID id) { staleModels.append(id); };
        tests = std::make_unique<QSignalSpy>(pane.get(), &ProvidersSettingsView::connectionTestFinished);
        saves = std::make_unique<QSignalSpy>(pane.get(), &ProvidersSettingsView::keySaveFinished);
        pane->resize(640, 640);
        pane->show();
        if (!pane->keysLoaded()) {
            QSignalSpy loaded(pane.get(), &ProvidersSettingsView::keysDidLoad);
            loaded.wait(3000);
        }
        return *pane;
    }
    // Each waits for the next result, which may already have come (a test refused at once).
    void waitForTest() {
        if (tests->count() == testsSeen) {
            ASSERT_TRUE(tests->wait(30000));
        }
        ++testsSeen;
    }
    void waitForSave(AIProviderID provider) {
        if (saves->count() == savesSeen) {
            ASSERT_TRUE(saves->wait(3000));
        }
        EXPECT_EQ(saves->at(savesSeen).first().value<AIProviderID>(), provider);
        ++savesSeen;
    }
    std::unique_ptr<QSignalSpy> tests;
    std::unique_ptr<QSignalSpy> saves;
    int testsSeen = 0;
    int savesSeen = 0;
};
} // namespace

// The pill of each provider: off when disabled, else needs setup until configured, else default/ready.
TEST(ProvidersPane, StatusPillsAndDefaultFallback) {
    ProvidersFixture f;
    f.secrets.items.insert(QStringLiteral("openai_key"), "sk-live");
    f.secrets.items.insert(QStringLiteral("anthropic_key"), "   ");
    f.defaults.store().setValue(QStringLiteral("active_ai_provider"), QStringLiteral("no-such-provider"));
    f.defaults.store().setValue(QStringLiteral("provider_openrouter_enabled"), false);
    ProvidersSettingsView& pane = f.make();
    settle();
    // An unknown default falls back to the own cloud, which is not signed in here.
    EXPECT_EQ(pane.statusText(AIProviderID::glintframe), QStringLiteral("Needs setup"));
    EXPECT_EQ(pane.defaultPopup()->currentData().toString(), QStringLiteral("glintframe"));
    EXPECT_EQ(pane.statusText(AIProviderID::openai), QStringLiteral("Ready"));
    EXPECT_EQ(pane.statusText(AIProviderID::anthropic), QStringLiteral("Needs setup")); // a blank key
    EXPECT_EQ(pane.statusText(AIProviderID::openrouter), QStringLiteral("Off"));
    // Ollama's requests are never sent anywhere yet: it says so, and is never offered.
    EXPECT_EQ(pane.statusText(AIProviderID::ollama), QStringLiteral("Not available yet"));
    // Only a provider that can answer is offered as the default: not a disabled one, not one without
    // its key, not Ollama. The current default stays listed.
    for (const char* raw : {"openrouter", "anthropic", "ollama"})
        EXPECT_EQ(pane.defaultPopup()->findData(QString::fromLatin1(raw)), -1) << raw;
    EXPECT_GE(pane.defaultPopup()->findData(QStringLiteral("openai")), 0);

    pane.defaultPopup()->setCurrentIndex(pane.defaultPopup()->findData(QStringLiteral("openai")));
    Q_EMIT pane.defaultPopup()->activated(pane.defaultPopup()->currentIndex());
    EXPECT_EQ(f.defaults.store().stringValue(QStringLiteral("active_ai_provider")), QStringLiteral("openai"));
    EXPECT_EQ(pane.statusText(AIProviderID::openai), QStringLiteral("Default"));

    // Each status in its colour; a disabled provider's set-up is faded, the signed-out cloud's is not.
    const bool dark = Appearance::isDark(&pane);
    const QList<std::pair<AIProviderID, SystemColor>> colours = {
        {AIProviderID::openai, SystemColor::controlAccent},
        {AIProviderID::ollama, SystemColor::secondaryLabel}, // it cannot answer yet
        {AIProviderID::anthropic, SystemColor::orange},
        {AIProviderID::openrouter, SystemColor::secondaryLabel}};
    for (const auto& [provider, colour] : colours) {
        SCOPED_TRACE(AIProviders::rawValue(provider).toStdString());
        const QColor expected = Appearance::color(colour, dark);
        EXPECT_EQ(pane.statusPill(provider)->label()->palette().color(QPalette::WindowText), expected);
    }
    const auto opacity = [&pane](AIProviderID provider) {
        pane.showDetail(provider);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(pane.sectionGroup(provider)->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_DOUBLE_EQ(opacity(AIProviderID::openrouter), 0.55);
    EXPECT_DOUBLE_EQ(opacity(AIProviderID::openai), 1.0);
    f.defaults.store().setValue(QStringLiteral("provider_glintframe_enabled"), false);
    EXPECT_DOUBLE_EQ(opacity(AIProviderID::glintframe), 1.0);
}

// A key is saved cleaned, once typing pauses; a failed save says why in red and fetches nothing.
TEST(ProvidersPane, KeySaveSuccessAndFailure) {
    ProvidersFixture f;
    ProvidersSettingsView& pane = f.make();
    settle();
    QTest::mouseClick(pane.row(AIProviderID::openai), Qt::LeftButton);
    settle();
    ASSERT_EQ(pane.shownProvider(), AIProviderID::openai);
    QLineEdit* field = pane.keyField(AIProviderID::openai);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTest::mouseClick(pane.eyeButton(AIProviderID::openai), Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral(" sk-new"));
    EXPECT_EQ(f.secrets.saveCalls, 0); // nothing half-typed is sent
    f.waitForSave(AIProviderID::openai);
    EXPECT_EQ(f.secrets.saveCalls, 1);
    EXPECT_EQ(f.secrets.items.value(QStringLiteral("openai_key")), QByteArray("sk-new"));
    EXPECT_EQ(pane.keyNote(AIProviderID::openai)->text(), QStringLiteral("Saved ✓"));
    EXPECT_EQ(f.staleModels, QList<AIProviderID>{AIProviderID::openai});
    {
        // The confirmation passes; the failure below stays until something replaces it.
        auto* clear = pane.keyNote(AIProviderID::openai)->findChild<QTimer*>(QStringLiteral("feedbackClear"));
        ASSERT_TRUE(clear && clear->isActive());
        EXPECT_EQ(clear->interval(), ProvidersSettingsView::feedbackDurationMs);
        clear->start(0);
        GF_TRY_VERIFY(pane.keyNote(AIProviderID::openai)->text().isEmpty());
        EXPECT_FALSE(pane.keyNote(AIProviderID::openai)->isVisible());
    }

    f.secrets.failNextSaves = 1;
    QTest::keyClicks(field, QStringLiteral("2"));
    pane.saveKey(AIProviderID::openai);
    f.waitForSave(AIProviderID::openai);
    EXPECT_EQ(f.secrets.items.value(QStringLiteral("openai_key")), QByteArray("sk-new"));
    EXPECT_EQ(pane.keyNote(AIProviderID::openai)->text(),
              QStringLiteral("Couldn't save the key: The keyring is locked"));
    EXPECT_FALSE(pane.keyNote(AIProviderID::openai)->findChild<QTimer*>(QStringLiteral("feedbackClear"))->isActive());
    EXPECT_EQ(f.staleModels.size(), 1);
}

// A key is stored as every request sends it: without any white space. One that cannot be sent (a format
// or control character pasted along) is refused with a message and never shown as ready.
TEST(ProvidersPane, KeysAreNormalisedOneWayAndUnsendableOnesRefused) {
    ProvidersFixture f;
    ProvidersSettingsView& pane = f.make();
    settle();
    pane.showDetail(AIProviderID::openrouter);
    settle();
    QLineEdit* field = pane.keyField(AIProviderID::openrouter);
    // A format character pasted along: it used to be saved and shown as "Ready".
    field->setText(QStringLiteral("sk-or-v1") + QChar(0x200B) + QStringLiteral("abc"));
    pane.saveKey(AIProviderID::openrouter);
    settle();
    EXPECT_TRUE(f.secrets.items.isEmpty());
    EXPECT_EQ(pane.keyNote(AIProviderID::openrouter)->text(),
              QStringLiteral("The API key contains characters that are not allowed. Paste the key again."));
    pane.returnToList();
    EXPECT_EQ(pane.statusText(AIProviderID::openrouter), QStringLiteral("Needs setup"));

    // White space anywhere in it goes, as the chat, the key check and the model list send it.
    pane.showDetail(AIProviderID::openrouter);
    settle();
    field->setText(QStringLiteral(" sk-or-v1 abc\tdef\n"));
    pane.saveKey(AIProviderID::openrouter);
    f.waitForSave(AIProviderID::openrouter);
    EXPECT_EQ(f.secrets.items.value(QStringLiteral("openrouter_key")), QByteArray("sk-or-v1abcdef"));
    EXPECT_EQ(OpenRouterProvider::storedKey(), QStringLiteral("sk-or-v1abcdef"));
    pane.returnToList();
    EXPECT_EQ(pane.statusText(AIProviderID::openrouter), QStringLiteral("Ready"));

    // One stored earlier by another way is no key either: not ready, nothing offered.
    f.secrets.items.insert(QStringLiteral("openrouter_key"), QStringLiteral("sk\u0001or").toUtf8());
    EXPECT_FALSE(AIProviders::isConfigured(AIProviderID::openrouter));
    EXPECT_FALSE(OpenRouterProvider::storedKey());
}

// Unticking the default moves it only to a provider that can answer: never silently to Ollama.
TEST(ProvidersPane, TheDefaultNeverMovesToAProviderThatCannotAnswer) {
    ProvidersFixture f;
    f.secrets.items.insert(QStringLiteral("openrouter_key"), "sk-or");
    f.defaults.store().setValue(QStringLiteral("active_ai_provider"), QStringLiteral("openrouter"));
    ProvidersSettingsView& pane = f.make();
    settle();
    pane.showDetail(AIProviderID::openrouter);
    settle();
    clickSwitch(pane.enabledSwitch(AIProviderID::openrouter));
    EXPECT_TRUE(AIProviders::isEnabled(AIProviderID::openrouter));
    EXPECT_EQ(f.defaults.store().stringValue(QStringLiteral("active_ai_provider")), QStringLiteral("openrouter"));
    EXPECT_EQ(pane.enabledNote(AIProviderID::openrouter)->text(),
              QStringLiteral("Enable another provider before disabling the default"));

    // With OpenAI set up, the default moves there.
    f.secrets.items.insert(QStringLiteral("openai_key"), "sk-live");
    ProvidersSettingsView& again = f.make();
    settle();
    again.showDetail(AIProviderID::openrouter);
    settle();
    clickSwitch(again.enabledSwitch(AIProviderID::openrouter));
    EXPECT_FALSE(AIProviders::isEnabled(AIProviderID::openrouter));
    EXPECT_EQ(f.defaults.store().stringValue(QStringLiteral("active_ai_provider")), QStringLiteral("openai"));
}

// The Ollama address field stores only http(s) addresses; an empty field means the default.
TEST(ProvidersPane, OllamaAddressIsCheckedBeforeStoring) {
    ProvidersFixture f;
    ProvidersSettingsView& pane = f.make();
    settle();
    pane.showDetail(AIProviderID::ollama);
    settle();
    const QString key = QStringLiteral("ollama_base_url");
    pane.ollamaField()->setText(QStringLiteral("file:///etc/passwd"));
    pane.saveOllamaAddress();
    EXPECT_FALSE(f.defaults.store().contains(key));
    EXPECT_TRUE(pane.ollamaNote()->isVisible());
    EXPECT_TRUE(pane.ollamaNote()->text().contains(QStringLiteral("http://")));
    pane.ollamaField()->setText(QStringLiteral("http://10.0.0.5:11434\n"));
    pane.saveOllamaAddress();
    EXPECT_EQ(f.defaults.store().stringValue(key), QStringLiteral("http://10.0.0.5:11434"));
    EXPECT_EQ(pane.ollamaNote()->text(), QStringLiteral("Saved ✓")) << "the red note gives way";
    EXPECT_EQ(f.staleModels, QList<AIProviderID>{AIProviderID::ollama}) << "its models are fetched anew";
    pane.ollamaNote()->clear();
    pane.saveOllamaAddress(); // the end of editing after the pause: nothing new
    EXPECT_TRUE(pane.ollamaNote()->text().isEmpty());
    EXPECT_EQ(f.staleModels.size(), 1);
    pane.ollamaField()->clear();
    pane.saveOllamaAddress();
    EXPECT_FALSE(f.defaults.store().contains(key));
    EXPECT_EQ(pane.ollamaNote()->text(), QStringLiteral("Saved ✓"));
}

// The test uses the field as typed (a pasted key with a trailing newline works); an empty key asks
// nothing of the server.
TEST(ProvidersPane, ConnectionTestUsesCleanedKeyAndRefusesEmpty) {
    ProvidersFixture f;
    f.server.on(QStringLiteral("GET"), QStringLiteral("/v1/models"),
                FakeHttpServer::Response{200, {}, "{}", {}, {}, {}});
    ProvidersSettingsView& pane = f.make();
    settle();
    pane.showDetail(AIProviderID::openai);
    settle();
    QTest::mouseClick(pane.testButton(), Qt::LeftButton);
    f.waitForTest();
    EXPECT_EQ(pane.testStatus()->text(), QStringLiteral("API key required"));
    EXPECT_EQ(f.server.requestCount(), 0);
    EXPECT_TRUE(pane.testButton()->isEnabled());

    pane.keyField(AIProviderID::openai)->setText(QStringLiteral("  sk-pasted\n"));
    QTest::mouseClick(pane.testButton(), Qt::LeftButton);
    EXPECT_FALSE(pane.testButton()->isEnabled());
    EXPECT_EQ(pane.testStatus()->text(), QStringLiteral("Testing..."));
    f.waitForTest();
    EXPECT_EQ(pane.testStatus()->text(), QStringLiteral("✓ Connected"));
    ASSERT_EQ(f.server.requestCount(), 1);
    EXPECT_EQ(f.server.requests()[0].headers.value(QStringLiteral("authorization")),
              QStringLiteral("Bearer sk-pasted"));
    EXPECT_TRUE(f.staleModels.contains(AIProviderID::openai));
}

// A result belongs to the provider it tested: switching to another provider meanwhile drops it, and
// the model list refreshed is the tested provider's.
TEST(ProvidersPane, ResultOfSwitchedAwayProviderIsDropped) {
    ProvidersFixture f;
    // The answer comes once the user has switched away (or after a bound, so nothing hangs).
    const auto switched = std::make_shared<ThreadSignal>();
    f.server.on(QStringLiteral("GET"), QStringLiteral("/v1/models"), [switched](const FakeHttpServer::Request&) {
        switched->waitFor(std::chrono::seconds(30));
        return FakeHttpServer::Response{401, {}, "{}", {}, {}, {}};
    });
    ProvidersSettingsView& pane = f.make();
    settle();
    pane.showDetail(AIProviderID::anthropic);
    settle();
    pane.keyField(AIProviderID::anthropic)->setText(QStringLiteral("sk-ant"));
    QTest::mouseClick(pane.testButton(), Qt::LeftButton);
    pane.showDetail(AIProviderID::openai);
    settle();
    switched->raise();
    f.waitForTest();
    EXPECT_TRUE(pane.testStatus()->text().isEmpty());
    pane.showDetail(AIProviderID::anthropic);
    settle();
    EXPECT_TRUE(pane.testStatus()->text().isEmpty());
    EXPECT_TRUE(f.staleModels.isEmpty());
}

// Disabling: never the default; a provider AI actions use asks first, naming how many.
TEST(ProvidersPane, EnableDisableGuards) {
    ProvidersFixture f;
    ActionStore::shared().load();
    QList<AIAction> actions = ActionStore::shared().actions();
    ASSERT_GE(actions.size(), 2);
    ProvidersSettingsView& pane = f.make();
    settle();
    f.defaults.store().setValue(QStringLiteral("active_ai_provider"), QStringLiteral("ollama"));
    pane.showDetail(AIProviderID::ollama);
    settle();
    clickSwitch(pane.enabledSwitch(AIProviderID::ollama));
    EXPECT_TRUE(pane.enabledSwitch(AIProviderID::ollama)->isChecked());
    EXPECT_EQ(pane.enabledNote(AIProviderID::ollama)->text(),
              QStringLiteral("Enable another provider before disabling the default"));

    f.defaults.store().setValue(QStringLiteral("active_ai_provider"), QStringLiteral("openai"));
    QStringList asked;
    bool answer = false;
    SettingsConfirmation::setAnswerForTesting([&](const QString&, const QString& text) {
        asked.append(text);
        return answer;
    });
    for (int count : {1, 2}) {
        actions[count - 1].provider = QStringLiteral("ollama");
        ActionStore::shared().update(actions[count - 1]);
        clickSwitch(pane.enabledSwitch(AIProviderID::ollama));
        EXPECT_TRUE(pane.enabledSwitch(AIProviderID::ollama)->isChecked());
        EXPECT_TRUE(AIProviders::isEnabled(AIProviderID::ollama));
    }
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("1 AI action uses this provider")));
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("2 AI actions use this provider")));
    answer = true;
    clickSwitch(pane.enabledSwitch(AIProviderID::ollama));
    EXPECT_FALSE(AIProviders::isEnabled(AIProviderID::ollama));

    // Enabling asks for the set-up first.
    pane.showDetail(AIProviderID::anthropic);
    settle();
    f.defaults.store().setValue(QStringLiteral("provider_anthropic_enabled"), false);
    pane.enabledSwitch(AIProviderID::anthropic)->setChecked(false);
    clickSwitch(pane.enabledSwitch(AIProviderID::anthropic));
    EXPECT_FALSE(pane.enabledSwitch(AIProviderID::anthropic)->isChecked());
    EXPECT_EQ(pane.enabledNote(AIProviderID::anthropic)->text(),
              QStringLiteral("Configure Anthropic before enabling it"));
}

// The header of a provider's page says what its row in the list says, from the first opening on: a
// provider without a key is not "Ready".
TEST(ProvidersPane, TheHeaderShowsTheRowsStatusFromTheFirstOpening) {
    for (AIProviderID provider : {AIProviderID::openrouter, AIProviderID::anthropic, AIProviderID::ollama}) {
        SCOPED_TRACE(AIProviders::displayName(provider).toStdString());
        ProvidersFixture f;
        ProvidersSettingsView& pane = f.make();
        settle();
        const QString listed = pane.statusText(provider);
        if (provider != AIProviderID::ollama) {
            EXPECT_EQ(listed, QStringLiteral("Needs setup"));
        }
        QTest::mouseClick(pane.row(provider), Qt::LeftButton);
        settle();
        ASSERT_EQ(pane.shownProvider(), provider);
        ProviderStatusPill* header = nullptr;
        for (QWidget* card : pane.findChildren<QWidget*>(QStringLiteral("ProviderHeaderCard")))
            if (card->isVisible())
                header = card->findChild<ProviderStatusPill*>();
        ASSERT_TRUE(header);
        EXPECT_TRUE(header->isVisible());
        EXPECT_EQ(header->text(), listed);
    }
}

// Typing the stored key back after a refused one takes the refusal away.
TEST(ProvidersPane, ARefusalGoesWhenTheStoredKeyIsBack) {
    ProvidersFixture f;
    f.secrets.items.insert(QStringLiteral("openrouter_key"), "sk-or-good");
    ProvidersSettingsView& pane = f.make();
    settle();
    pane.showDetail(AIProviderID::openrouter);
    settle();
    QLineEdit* field = pane.keyField(AIProviderID::openrouter);
    ASSERT_EQ(field->text(), QStringLiteral("sk-or-good"));
    field->setFocus();
    field->end(false);
    field->insert(QString(QChar(0x200B))); // pasted along with the key
    pane.saveKey(AIProviderID::openrouter);
    EXPECT_TRUE(pane.keyNote(AIProviderID::openrouter)->text().contains(QStringLiteral("not allowed")));
    QTest::keyClick(field, Qt::Key_Backspace);
    pane.saveKey(AIProviderID::openrouter);
    EXPECT_TRUE(pane.keyNote(AIProviderID::openrouter)->text().isEmpty());
    EXPECT_FALSE(pane.keyNote(AIProviderID::openrouter)->isVisible());
    EXPECT_EQ(f.secrets.items.value(QStringLiteral("openrouter_key")), QByteArray("sk-or-good"));
}

// "Saved ✓" comes and goes above the Connection row without moving Test Connection: a click aimed at
// the button while the note shows or just after it went still lands on it.
TEST(ProvidersPane, TheSavedNoteDoesNotMoveTestConnection) {
    ProvidersFixture f;
    ProvidersSettingsView& pane = f.make();
    settle();
    QTest::mouseClick(pane.row(AIProviderID::openai), Qt::LeftButton);
    settle();
    QPushButton* test = pane.testButton();
    ASSERT_TRUE(test);
    const QPoint before = test->mapTo(&pane, QPoint(0, 0));
    QLineEdit* field = pane.keyField(AIProviderID::openai);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("sk-new"));
    pane.saveKey(AIProviderID::openai);
    f.waitForSave(AIProviderID::openai);
    settle();
    ASSERT_EQ(pane.keyNote(AIProviderID::openai)->text(), QStringLiteral("Saved ✓"));
    EXPECT_EQ(test->mapTo(&pane, QPoint(0, 0)), before) << "while the note shows";
    auto* clear = pane.keyNote(AIProviderID::openai)->findChild<QTimer*>(QStringLiteral("feedbackClear"));
    ASSERT_TRUE(clear);
    clear->start(0);
    GF_TRY_VERIFY(!pane.keyNote(AIProviderID::openai)->isVisible());
    settle();
    EXPECT_EQ(test->mapTo(&pane, QPoint(0, 0)), before) << "once it has gone";
}
