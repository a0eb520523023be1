#include "intelligent/IntelligentSuggestionService.h"

#include <gtest/gtest.h>

namespace S = IntelligentSuggestionService;

TEST(IntelligentSuggestions, PromptAsksForNAndListsHints) {
    const QString one = S::makePrompt(1, {});
    EXPECT_TRUE(one.contains(QStringLiteral("propose 1 short prompt the user")));
    EXPECT_FALSE(one.contains(QStringLiteral("often send")));
    const QString three =
        S::makePrompt(3, {{QStringLiteral("Turn into CSV"), QStringLiteral("usually on table screenshots")},
                          {QStringLiteral("Fix"), {}}});
    EXPECT_TRUE(three.contains(QStringLiteral("propose 3 short prompts")));
    EXPECT_TRUE(three.contains(QStringLiteral("\n- Turn into CSV (usually on table screenshots)")));
    EXPECT_TRUE(three.contains(QStringLiteral("\n- Fix")));
    EXPECT_TRUE(three.contains(QStringLiteral("TYPE: <word>")));
}

TEST(IntelligentSuggestions, ParserTable) {
    struct Case {
        const char* name;
        QString reply;
        int n;
        QStringList shown;
        QStringList expected;
    };
    const QString tooLong(121, QLatin1Char('x'));
    const Case cases[] = {
        {"numbering",
         QStringLiteral("1. Explain this\n2) Fix the bug\nTYPE: code"),
         3,
         {},
         {QStringLiteral("Explain this"), QStringLiteral("Fix the bug")}},
        {"bullets and quotes",
         QStringLiteral("- \"Summarize\"\n• 'Translate'\n* “Describe”"),
         3,
         {},
         {QStringLiteral("Summarize"), QStringLiteral("Translate"), QStringLiteral("Describe")}},
        {"TYPE lines dropped anywhere",
         QStringLiteral("type: table\nTurn into CSV"),
         3,
         {},
         {QStringLiteral("Turn into CSV")}},
        {"over 120 characters dropped", tooLong + QStringLiteral("\nShort"), 3, {}, {QStringLiteral("Short")}},
        {"repeats of shown prompts dropped",
         QStringLiteral("summarize this.\nExplain\nexplain!"),
         3,
         {QStringLiteral("Summarize this")},
         {QStringLiteral("Explain")}},
        {"cut off at n", QStringLiteral("A\nB\nC"), 1, {}, {QStringLiteral("A")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::parseReply(c.reply, c.n, c.shown), c.expected) << c.name;
    EXPECT_EQ(S::parseContentType(QStringLiteral("Explain\nTYPE: Code")), QStringLiteral("code"));
    EXPECT_FALSE(S::parseContentType(QStringLiteral("Explain")));
}
