/*
 * Follows a sent prompt through the memory: whether it becomes an event, how events with the same
 * normalised text form one habit, and how habits are ranked into remembered prompts or weaker
 * hints. The ranking tests hand rankHabits events built in memory and a fixed time, which makes
 * the scores exact. The storage tests use a real database in a temporary directory and the current
 * time, since old events are pruned by age.
 */
#include "history/HistoryStore.h"
#include "intelligent/IntelligentSuggestionMemory.h"
#include "support/ScopedDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace M = IntelligentSuggestionMemory;

namespace {
// Events of age zero count in full only if ranking uses this same instant; the row that needs
// exactly 4.0 depends on it.
const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// Fills an event directly instead of through makeEvent, so the memory switch and the length limit
// do not apply. A negative secondsAgo gives a future date: -86400 is one day ahead.
SuggestionMemoryEvent event(const QString& prompt, qint64 secondsAgo, std::optional<QString> app,
                            std::optional<QString> language = std::nullopt,
                            std::optional<QString> contentType = std::nullopt) {
    SuggestionMemoryEvent e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.prompt = prompt;
    e.normalizedPrompt = M::normalize(prompt);
    e.source = QStringLiteral("typed");
    e.language = std::move(language);
    e.appBundleID = std::move(app);
    e.contentType = std::move(contentType);
    e.createdAt = now.addSecs(-secondsAgo);
    return e;
}
const std::optional<QString> editor = QStringLiteral("gedit");
} // namespace

// Lower-cases, trims, collapses runs of white space including line breaks, and drops closing
// punctuation, the Chinese full stop included. Prompts that come out equal belong to one habit.
TEST(IntelligentSuggestionMemory, Normalisation) {
    EXPECT_EQ(M::normalize(QStringLiteral("Summarize this!")), QStringLiteral("summarize this"));
    EXPECT_EQ(M::normalize(QStringLiteral("  summarize   THIS…")), QStringLiteral("summarize this"));
    EXPECT_EQ(M::normalize(QStringLiteral("Explain this?")), M::normalize(QStringLiteral("explain\n this")));
    EXPECT_EQ(M::normalize(QStringLiteral("翻译这个。")), QStringLiteral("翻译这个"));
}

TEST(IntelligentSuggestionMemory, RankingTable) {
    // detected is the language of the screenshot and preferred is the user's own. A language match
    // only counts as a matching use when the two differ.
    struct Case {
        const char* name;
        QList<SuggestionMemoryEvent> events;
        std::optional<QString> detected;
        std::optional<QString> preferred;
        QStringList remembered;
        QStringList hints;
    };
    const QString s = QStringLiteral("Summarize this");
    // A use in the current app at age zero scores 2.0, so two reach 4.0, which is just enough to
    // be remembered. One second of age takes them below it. At 30 days, 2592000 seconds, a use
    // scores 1.0, which no longer gives a hint. Score alone is not enough: four uses in another
    // app stay a hint because none of them matches.
    const Case cases[] = {
        {"two uses now in this app: exactly 4.0, remembered",
         {event(s, 0, editor), event(s, 0, editor)},
         {},
         QStringLiteral("en"),
         {s},
         {}},
        {"one second older: under 4.0, a hint",
         {event(s, 1, editor), event(s, 1, editor)},
         {},
         QStringLiteral("en"),
         {},
         {s}},
        {"one use: a hint", {event(s, 0, editor)}, {}, QStringLiteral("en"), {}, {s}},
        {"four uses in other apps: hint only",
         {event(s, 0, QStringLiteral("x")), event(s, 0, QStringLiteral("x")), event(s, 0, QStringLiteral("x")),
          event(s, 0, QStringLiteral("x"))},
         {},
         QStringLiteral("en"),
         {},
         {s}},
        {"30 days old counts half: 1.0, no hint", {event(s, 2592000, editor)}, {}, QStringLiteral("en"), {}, {}},
        {"future dates count fully",
         {event(s, -86400, editor), event(s, -86400, editor)},
         {},
         QStringLiteral("en"),
         {s},
         {}},
        // German screenshot, English user: weight 3.0 and language matches count as matching uses.
        {"de for en-US: foreign",
         {event(s, 0, {}, QStringLiteral("de")), event(s, 0, {}, QStringLiteral("de"))},
         QStringLiteral("de"),
         QStringLiteral("en-US"),
         {s},
         {}},
        {"de for de-AT: own language, no matching uses",
         {event(s, 0, {}, QStringLiteral("de")), event(s, 0, {}, QStringLiteral("de"))},
         QStringLiteral("de"),
         QStringLiteral("de-AT"),
         {},
         {s}},
        {"zh-Hans does not match zh-Hant",
         {event(s, 0, {}, QStringLiteral("zh-Hant")), event(s, 0, {}, QStringLiteral("zh-Hant"))},
         QStringLiteral("zh-Hans"),
         QStringLiteral("en"),
         {},
         {s}},
    };
    for (const Case& c : cases) {
        // The current app is "gedit" in every row, so "x" never matches. Against en-US, "de" is
        // foreign and its uses match; against de-AT it is the user's own language and they do not.
        // Script counts too, which keeps zh-Hans and zh-Hant apart.
        const M::Ranking ranking = M::rankHabits(c.events, c.detected, editor, c.preferred, now);
        EXPECT_EQ(ranking.remembered, c.remembered) << c.name;
        QStringList hints;
        for (const auto& h : ranking.hints)
            hints.append(h.text);
        EXPECT_EQ(hints, c.hints) << c.name;
    }
}

TEST(IntelligentSuggestionMemory, HintContextNamesTheCommonestContentType) {
    const QString p = QStringLiteral("Turn into CSV");
    const QString q = QStringLiteral("Describe");
    // No event names an app or language, so neither prompt has a matching use and both end up as
    // hints. The first was sent with "table" twice and "other" once, so "table" is named. The
    // second only has "other", which gives no context.
    const M::Ranking ranking =
        M::rankHabits({event(p, 0, {}, {}, QStringLiteral("table")), event(p, 0, {}, {}, QStringLiteral("table")),
                       event(p, 0, {}, {}, QStringLiteral("other")), event(q, 0, {}, {}, QStringLiteral("other")),
                       event(q, 0, {}, {}, QStringLiteral("other"))},
                      std::nullopt, editor, QStringLiteral("en"), now);
    ASSERT_EQ(ranking.hints.size(), 2);
    EXPECT_EQ(ranking.hints[0], (IntelligentSuggestionHint{p, QStringLiteral("usually on table screenshots")}));
    EXPECT_EQ(ranking.hints[1], (IntelligentSuggestionHint{q, std::nullopt}));
}

TEST(IntelligentSuggestionMemory, RecordingRules) {
    ScopedDefaults defaults;
    // One character over the limit for typed prompts.
    const QString long81(81, QLatin1Char('a'));
    EXPECT_FALSE(M::makeEvent(long81, {}, {}, editor, {}, now)) << "a typed prompt over 80 characters";
    // The second argument lists the chips on offer. Finding the prompt there makes its source
    // "chip", and the length limit does not apply.
    const auto chip = M::makeEvent(long81, {long81}, {}, editor, {}, now);
    ASSERT_TRUE(chip) << "the same text from a chip";
    EXPECT_EQ(chip->source, QStringLiteral("chip"));
    EXPECT_FALSE(M::makeEvent(QStringLiteral("   "), {}, {}, editor, {}, now));
    // Written inside the scope opened above, so memory is not left off for other tests.
    defaults.store().setValue(M::enabledKey, false);
    EXPECT_FALSE(M::makeEvent(QStringLiteral("Explain"), {}, {}, editor, {}, now)) << "memory off";
}

TEST(IntelligentSuggestionMemory, ThreeSendsInOneAppComeBackAndRenameMerges) {
    QTemporaryDir dir;
    const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    // "explain this" twice and "Explain this?" once normalise to the same text, giving one habit
    // with three uses.
    for (int i = 0; i < 3; ++i)
        M::record(&store, *M::makeEvent(i == 2 ? QStringLiteral("Explain this?") : QStringLiteral("explain this"), {},
                                        {}, editor, {}, QDateTime::currentDateTimeUtc()));
    M::record(&store,
              *M::makeEvent(QStringLiteral("Fix the bug"), {}, {}, editor, {}, QDateTime::currentDateTimeUtc()));
    // Ranking one second ahead keeps the events just recorded in the past. Three uses come to
    // nearly 6.0 and are remembered; the single "Fix the bug" stays under 4.0.
    const M::Ranking ranking = M::rankHabits(store.suggestionEvents(), std::nullopt, editor, QStringLiteral("en"),
                                             QDateTime::currentDateTimeUtc().addSecs(1));
    ASSERT_EQ(ranking.remembered.size(), 1);
    // Compared in normalised form, so the test does not depend on which of the two spellings is
    // kept.
    EXPECT_EQ(M::normalize(ranking.remembered[0]), QStringLiteral("explain this"));

    QList<SuggestionMemoryHabit> habits = M::loadHabits(store);
    ASSERT_EQ(habits.size(), 2);
    // Found by its use count, so the order of the habits does not matter.
    const auto explain = std::find_if(habits.begin(), habits.end(), [](const auto& h) { return h.uses == 3; });
    ASSERT_NE(explain, habits.end());
    EXPECT_EQ(explain->appBundleIDs, QStringList{*editor});
    // Renaming onto the other habit's wording merges them.
    M::renameHabit(*explain, QStringLiteral("Fix the bug."), store);
    // This replaces the list that explain points into, so the iterator must not be used
    // afterwards.
    habits = M::loadHabits(store);
    ASSERT_EQ(habits.size(), 1);
    // 3 uses of one and 1 of the other.
    EXPECT_EQ(habits[0].uses, 4);
}

TEST(IntelligentSuggestionMemory, PrunesTo300EventsAnd90Days) {
    QTemporaryDir dir;
    const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    const QDateTime current = QDateTime::currentDateTimeUtc();
    M::record(&store, *M::makeEvent(QStringLiteral("old"), {}, {}, editor, {}, current.addDays(-91)));
    // Each event is one second older than the one before and has its own wording, so the limit is
    // seen to count events. 305 go in and 300 stay.
    for (int i = 0; i < 305; ++i)
        M::record(&store, *M::makeEvent(QStringLiteral("p%1").arg(i), {}, {}, editor, {}, current.addSecs(-i)));
    const QList<SuggestionMemoryEvent> events = store.suggestionEvents();
    EXPECT_EQ(events.size(), 300);
    for (const auto& e : events)
        EXPECT_NE(e.prompt, QStringLiteral("old"));
}
