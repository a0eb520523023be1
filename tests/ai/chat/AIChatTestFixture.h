/*
 * Sets up what the chat tests share: two known models, a scripted provider, stored credentials and
 * a history database in a temporary folder. SetUp() has to run before context(), which passes on
 * the provider made there, and makeConversation() joins that context to a store on the same
 * database file that store() opens for the test. Saves do not finish at once, so call settle()
 * before checking what was stored.
 */
#pragma once

#include "FakeSecretStore.h"
#include "ScriptedChatProvider.h"
#include "ai/chat/AIChatConversation.h"
#include "ai/providers/models/ModelService.h"
#include "history/HistoryStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// A conversation on OpenRouter with a vision model, a scripted provider and a history database in a
// temporary folder.
class AIChatFixture : public ::testing::Test {
public:
    static constexpr const char* kVisionModel = "vendor/vision-model";
    static constexpr const char* kTextModel = "vendor/text-model";

    void SetUp() override {
        AIModelInfo vision;
        vision.id = QString::fromLatin1(kVisionModel);
        vision.name = QStringLiteral("Vision Model");
        vision.isVisionCapable = true;
        AIModelInfo text;
        text.id = QString::fromLatin1(kTextModel);
        text.name = QStringLiteral("Text Model");
        // This service is shared by the whole process and is not reset afterwards; each SetUp()
        // sets the same list again.
        ModelService::shared().setCachedModels({vision, text}, AIProviderID::openrouter);
        provider = std::make_shared<ScriptedChatProvider>();
        // OpenRouter counts as set up (a new chat keeps its provider and model).
        secrets.items.insert(QStringLiteral("openrouter_key"), QByteArray("sk-test"));
    }

    // Each call makes a new store on the same file, so a test and its conversation work on the
    // same data.
    HistoryStore store() const { return HistoryStore(dir.filePath(QStringLiteral("history.sqlite"))); }

    AIChatContext context(const QString& model = QString::fromLatin1(kVisionModel)) const {
        AIChatContext c;
        c.actionName = QStringLiteral("New Chat");
        c.actionIcon = QStringLiteral("sparkles");
        c.providerID = QStringLiteral("openrouter");
        c.provider = provider;
        c.model = model;
        return c;
    }

    // Both confirmations are answered with yes and counted, so no dialog stops a test and it can
    // check how often the user was asked. The callbacks hold this, so the conversation must not
    // outlive the fixture.
    std::unique_ptr<AIChatConversation> makeConversation(std::optional<AIChatContext> c = std::nullopt) {
        auto conversation = std::make_unique<AIChatConversation>(c ? *c : context(), store());
        conversation->confirmDeletion = [this](const QString&, const QString&, const QString&) {
            ++deletionQuestions;
            return true;
        };
        conversation->confirmClearHistory = [this] {
            ++clearQuestions;
            return true;
        };
        return conversation;
    }

    // Runs what is queued, the chat saves asked for included.
    static void settle() {
        // Queued events may themselves ask for saves, so they run first; the second round delivers
        // what the finished saves have queued.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        AIChatConversation::waitForPendingSaves();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The same colour and size give the same bytes, and different colours give different ones, so
    // tests can tell images apart by comparing data.
    static QByteArray png(QColor color, QSize size = QSize(40, 30)) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    FakeSecretStore secrets;
    QTemporaryDir dir;
    std::shared_ptr<ScriptedChatProvider> provider;
    int deletionQuestions = 0;
    int clearQuestions = 0;
};
