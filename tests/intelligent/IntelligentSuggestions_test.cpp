/*
 * Checks both ends of asking a model for suggestions: the request text that makePrompt builds, and
 * what the parsers take out of a reply. The request asks for one prompt per line and a closing
 * TYPE line, and the parsers have to read that form even when the model adds numbers, bullets or
 * quotes. Everything is text in and text out, so each check stands alone.
 */
#include "intelligent/IntelligentSuggestionService.h"

#include <gtest/gtest.h>

namespace S = IntelligentSuggestionService;

TEST(IntelligentSuggestions, PromptAsksForNWithTheShownPromptsHintsTypesAndLanguage) {
    // The arguments are the number wanted, the prompts already shown and the hints. With both
    // lists empty, their blocks must leave no trace.
    const QString one = S::makePrompt(1, {}, {});
    EXPECT_TRUE(
        one.startsWith(QStringLiteral("The user just captured this screenshot. Write 1 short prompt they can")));
    EXPECT_TRUE(one.contains(QStringLiteral("Pick the 1 most useful practical action for this screenshot")));
    EXPECT_TRUE(one.contains(QStringLiteral(".\n\nOutput exactly 1 line with one prompt per line")))
        << "no hints block: the rules' paragraph runs straight into the output line";
    EXPECT_TRUE(one.endsWith(QStringLiteral(
        "then one last line \"TYPE: <type>\" where <type> is the one word from code, error, chat, document, table, "
        "chart, ui, photo, other that best describes the screenshot. No numbering, bullets, quotes or any other "
        "text.")));
    // Taken from the service instead of written out, so the checks hold for whichever language it
    // returns.
    const QString language = S::languageName();
    // Once in the rule for text in another language and once in the list of examples; the next two
    // checks tell them apart.
    EXPECT_EQ(one.count(QStringLiteral("Translate this to ") + language), 2);
    EXPECT_TRUE(one.contains(QStringLiteral("\" when the main text is not in ") + language + QStringLiteral(".\n")));
    EXPECT_TRUE(one.contains(QStringLiteral("- Translate this to ") + language + QLatin1Char('\n')));
    EXPECT_TRUE(one.contains(QStringLiteral("- Write the prompts in ") + language + QStringLiteral(".\n\n")));

    // The first hint has a context, which follows in brackets; the second has none and stands
    // bare.
    const QString three = S::makePrompt(
        3, {QStringLiteral("Summarize this")},
        {{QStringLiteral("Turn into CSV"), QStringLiteral("usually on tables")}, {QStringLiteral("Fix"), {}}});
    EXPECT_TRUE(three.contains(QStringLiteral("Write 3 short prompts")));
    EXPECT_TRUE(three.contains(QStringLiteral("Pick the 3 most useful practical actions")));
    EXPECT_TRUE(three.contains(QStringLiteral(
        "These prompts are already shown to the user. Do not repeat or rephrase them:\n- Summarize this\nThe user "
        "often sends these prompts. Include one, written exactly as below, only if it clearly fits this "
        "screenshot:\n- Turn into CSV (usually on tables)\n- Fix\n\nOutput exactly 3 lines")));
}

TEST(IntelligentSuggestions, ParserTable) {
    struct Case {
        const char* name;
        QString reply;
        int n;
        QStringList shown;
        QStringList expected;
    };
    // One character over the limit of 120.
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
    // Fewer prompts than n is a valid result. In the row on repeats, "summarize this." equals the
    // shown prompt despite case and full stop, and "explain!" equals the "Explain" before it, so
    // one prompt is left.
    for (const Case& c : cases)
        EXPECT_EQ(S::parseReply(c.reply, c.n, c.shown), c.expected) << c.name;

    // The TYPE line does not use up one of the three places, and its value comes back in lower
    // case.
    const S::ParsedReply reply = S::parseSuggestionReply(
        QStringLiteral("1. Summarize this\n2) Explain this code\n- Translate this to German\nTYPE: Code"), 3, {});
    EXPECT_EQ(reply.prompts, (QStringList{QStringLiteral("Summarize this"), QStringLiteral("Explain this code"),
                                          QStringLiteral("Translate this to German")}));
    EXPECT_EQ(reply.contentType, QStringLiteral("code"));
    struct TypeCase {
        QString reply;
        std::optional<QString> type;
    };
    // The last TYPE line decides, and its value must be one of the words the request lists.
    // "table" followed by "foo" therefore gives none instead of falling back to "table", while
    // "foo" followed by "  Table " gives "table", since spaces and case are ignored.
    for (const TypeCase& t : {TypeCase{QStringLiteral("Explain\nTYPE: diagram"), std::nullopt},
                              TypeCase{QStringLiteral("TYPE: table\nExplain\nTYPE: foo"), std::nullopt},
                              TypeCase{QStringLiteral("TYPE: foo\nExplain\ntype:  Table "), QStringLiteral("table")},
                              TypeCase{QStringLiteral("Explain"), std::nullopt}})
        EXPECT_EQ(S::parseSuggestionReply(t.reply, 3, {}).contentType, t.type) << t.reply.toStdString();
    // The bullet has to go first, or the opening quote would not be at the start of the line.
    EXPECT_EQ(S::parseSuggestionReply(QStringLiteral("• “Explain this”"), 3, {}).prompts,
              QStringList{QStringLiteral("Explain this")});
}
