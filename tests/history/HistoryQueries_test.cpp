/*
 * Fills a fresh store through its own insert and save calls, then compares what the list, search
 * and pending-text reads return. No test shares state with another, since each builds its own
 * HistoryFixture. Apart from the empty case, times are fixed UTC moments a few seconds apart, so
 * the expected newest-first order is known beforehand. Rows are deleted or left incomplete along
 * the way to show what must stay out of the results.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryDatabase.h"

#include <gtest/gtest.h>

TEST(HistoryQueries, EmptyDatabase) {
    HistoryFixture f;
    EXPECT_TRUE(f.store->sessionSummaries().isEmpty());
    EXPECT_TRUE(f.store->searchDocuments().isEmpty());
    EXPECT_TRUE(f.store->sessionsWithoutText(8).isEmpty());
}

TEST(HistoryQueries, SummariesJoinActionsAndLinkedChats) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 8, 1);
    const CaptureSession plain = f.session(t);
    const CaptureSession withAction = f.session(t.addSecs(10));
    const CaptureSession chatOnly = f.session(t.addSecs(20));
    for (const auto& s : {plain, withAction, chatOnly})
        f.store->insertSession(s);

    // This action has no credits, so it adds a provider but no usage. With the second action and
    // the linked chat, withAction ends up with three "openai" entries and one usage.
    CaptureActionRecord noUsage = HistoryFixture::action(withAction, t.addSecs(11), "openai");
    CaptureActionRecord usage = HistoryFixture::action(withAction, t.addSecs(12), "openai");
    usage.credits = 2;
    f.store->addAction(noUsage);
    f.store->addAction(usage);

    const AIChatSession chat = HistoryFixture::chat("chat", t.addSecs(21), "anthropic");
    AIChatMessage answer = HistoryFixture::message(AIChatRole::assistant, "hi", t.addSecs(22));
    answer.usage = AIUsage{5, 6, 0.5, std::nullopt};
    f.store->saveChat(chat, {HistoryFixture::message(AIChatRole::user, "q", t.addSecs(21)), answer}, chatOnly.id);
    const AIChatSession deleted = HistoryFixture::chat("deleted", t.addSecs(23), "ollama");
    // Linked to chatOnly and then deleted: "ollama" must not show up among that capture's
    // providers.
    f.store->saveChat(deleted, {}, chatOnly.id);
    f.store->deleteChatSession(deleted.id);
    // A chat without messages still counts its provider.
    f.store->saveChat(HistoryFixture::chat("second", t.addSecs(24), "openai"), {}, withAction.id);

    const QList<HistorySessionSummary> summaries = f.store->sessionSummaries();
    ASSERT_EQ(summaries.size(), 3);
    EXPECT_EQ(summaries[0].session.id, chatOnly.id); // newest first
    EXPECT_TRUE(summaries[0].hasAIWork);
    EXPECT_EQ(summaries[0].providerIDs, QStringList{"anthropic"});
    EXPECT_EQ(summaries[0].usages, (QList<AIUsage>{AIUsage{5, 6, 0.5, std::nullopt}}));

    EXPECT_EQ(summaries[1].session.id, withAction.id);
    EXPECT_EQ(summaries[1].providerIDs, (QStringList{"openai", "openai", "openai"}));
    EXPECT_EQ(summaries[1].usages, (QList<AIUsage>{AIUsage{std::nullopt, std::nullopt, std::nullopt, 2}}));
    EXPECT_TRUE(summaries[1].hasAIWork);

    EXPECT_FALSE(summaries[2].hasAIWork);
    EXPECT_TRUE(summaries[2].providerIDs.isEmpty());

    // The newest few, read by themselves (what a window shows first), are the front of the whole list.
    for (const int limit : {1, 2, 3, 5})
        EXPECT_EQ(f.store->newestSessionSummaries(limit), summaries.mid(0, limit)) << limit;
}

TEST(HistoryQueries, SearchDocumentsCollectTitlesOcrAndAiText) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 8, 2);
    CaptureSession s = f.session(t, "Explain");
    s.ocrText = "Invoice 2024";
    f.store->insertSession(s);
    const CaptureSession noText = f.session(t.addSecs(1), "Saved Screenshot");
    f.store->insertSession(noText);
    CaptureActionRecord emptyPrompt = HistoryFixture::action(s, t.addSecs(2));
    // A null prompt must leave no blank line in aiText, and the error text must not appear there
    // at all.
    emptyPrompt.prompt = QString();
    emptyPrompt.error = "never searched";
    f.store->addAction(emptyPrompt);
    const AIChatSession chat = HistoryFixture::chat("Follow-up", t.addSecs(3));
    f.store->saveChat(chat, {HistoryFixture::message(AIChatRole::user, "Which year?", t)}, s.id);
    const AIChatSession gone = HistoryFixture::chat("Gone", t.addSecs(4));
    f.store->saveChat(gone, {}, s.id);
    // Removes the chat row by SQL instead of deleteChatSession. The title "Gone" must still be
    // absent from aiText.
    f.store->database().write([&](const HistoryConnection& c) {
        c.execute("DELETE FROM chatSession WHERE id = ?", {gone.id});
    });

    const auto documents = f.store->searchDocuments();
    // One document for each capture, including the one with neither recognised text nor AI work.
    ASSERT_EQ(documents.size(), 2);
    const HistorySearchDocument doc = documents.value(s.id);
    EXPECT_EQ(doc.title, "Explain");
    EXPECT_EQ(doc.ocrText, "Invoice 2024");
    EXPECT_EQ(doc.aiText, "Explain\nIt is a dialog.\nFollow-up\nWhich year?");
    EXPECT_EQ(documents.value(noText.id).ocrText, QString());
    // "which" occurs only in the chat and "invoice" only in the recognised text, so terms may
    // match in different fields, whatever their case.
    EXPECT_TRUE(doc.match(historySearchTerms("which invoice")));
}

TEST(HistoryQueries, SessionsWithoutTextNewestFirstUntilRecognised) {
    HistoryFixture f;
    const QDateTime t = utc(2026, 8, 3);
    QList<CaptureSession> sessions;
    for (int i = 0; i < 20; ++i) {
        sessions << f.session(t.addSecs(i), "s", false);
        f.store->insertSession(sessions.last());
    }
    const QList<CaptureSession> pending = f.store->sessionsWithoutText(8);
    ASSERT_EQ(pending.size(), 8);
    EXPECT_EQ(pending.first().id, sessions.last().id);
    // Indexes run from 0 to 19, so the newest eight are 19 down to 12.
    EXPECT_EQ(pending.last().id, sessions[12].id);

    // Empty text counts as recognised, which leaves 19 of 20 pending; the unknown id changes no
    // row and does not throw.
    f.store->updateOCRText(QString(), sessions.last().id);
    f.store->updateOCRText("x", "no-such-id");
    EXPECT_EQ(f.store->sessionsWithoutText(100).size(), 19);
    EXPECT_EQ(f.store->searchDocuments().value(sessions.last().id).ocrText, QString());
    // Compares an optional: a capture still without a value would fail here, although its search
    // document would look the same.
    EXPECT_EQ(f.store->fetchSession(sessions.last().id)->ocrText, QString(""));
}
