#include "history/HistorySearch.h"

#include <gtest/gtest.h>

namespace {
const QString kEllipsis = QString(QChar(0x2026));

QList<HistorySearchRange> ranges(std::initializer_list<std::pair<int, int>> list) {
    QList<HistorySearchRange> out;
    for (auto [location, length] : list)
        out.append({location, length});
    return out;
}
} // namespace

TEST(HistorySearchTerms, SplitAtAnyWhiteSpaceAndKeepOrder) {
    struct Case {
        QString query;
        QStringList terms;
    } cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"invoice 2024", {"invoice", "2024"}},
        {"  Caf\u00e9\u3000\u00a0total\u2029x  x ", {"Caf\u00e9", "total", "x", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(historySearchTerms(c.query), c.terms) << c.query.toStdString();
}

TEST(HistorySearchMatching, FoldingTable) {
    struct Case {
        const char16_t* text;
        const char16_t* term;
        bool found;
    } cases[] = {
        {u"Le café", u"cafe", true},     {u"CAFÉ noir", u"café", true},      {u"naïve", u"NAIVE", true},
        {u"ＡＢＣ１２３", u"abc123", true}, {u"Total", u"totals", false},     {u"Straße", u"STRASSE", true},
        {u"résumé", u"resume", true},    {u"cafe\u0301", u"café", true},    {u"Ärger", u"arg", true},
    };
    for (const Case& c : cases) {
        const HistorySearchDocument doc{QString(), QString::fromUtf16(c.text), QString()};
        EXPECT_EQ(doc.match({QString::fromUtf16(c.term)}).has_value(), c.found)
            << QString::fromUtf16(c.text).toStdString() << " / " << QString::fromUtf16(c.term).toStdString();
    }
}

TEST(HistorySearchMatching, EveryTermSomewhereAndSnippetFromTheBestField) {
    const HistorySearchDocument doc{"Invoice from ACME", "Amount due 2024-05-01: 120 EUR", "Explain\nThe invoice is due"};
    EXPECT_FALSE(doc.match({}));
    EXPECT_FALSE(doc.match(historySearchTerms("   ")));
    EXPECT_FALSE(doc.match(historySearchTerms("invoice 2023")));

    // "invoice" is only in AI text and title, "2024" in the recognised text: the recognised text wins.
    const auto m = doc.match(historySearchTerms("invoice 2024"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->snippet, "Amount due 2024-05-01: 120 EUR");
    EXPECT_EQ(m->highlightRanges, ranges({{11, 4}}));

    const auto titleOnly = doc.match(historySearchTerms("acme"));
    ASSERT_TRUE(titleOnly);
    EXPECT_EQ(titleOnly->snippet, "Invoice from ACME");
    const auto ai = doc.match(historySearchTerms("DUE invoice"));
    ASSERT_TRUE(ai);
    EXPECT_EQ(ai->snippet, "Amount due 2024-05-01: 120 EUR"); // "DUE" is in the recognised text
}

TEST(HistorySearchSnippet, WindowAndEllipses) {
    QString text;
    for (int i = 0; i < 300; ++i)
        text.append(QChar('a' + i % 26));
    // An occurrence 10 characters in: the window is the first 110 characters.
    const HistorySearchMatch early = historySearchSnippet(text, 10, {"k"});
    EXPECT_EQ(early.snippet, text.left(110) + kEllipsis);
    // At character 100: 28 before, 110 long, cut at both ends.
    const HistorySearchMatch middle = historySearchSnippet(text, 100, {"w"});
    EXPECT_EQ(middle.snippet, kEllipsis + text.mid(72, 110) + kEllipsis);
    // Near the end the window stops at the end of the text.
    const HistorySearchMatch late = historySearchSnippet(text, 290, {"e"});
    EXPECT_EQ(late.snippet, kEllipsis + text.mid(262));
    // Highlights count the ellipsis: the window starts at "u", so "w" is at 1 + 2, and again at 1 + 28.
    EXPECT_EQ(middle.highlightRanges.first(), (HistorySearchRange{3, 1}));
    EXPECT_TRUE(middle.highlightRanges.contains(HistorySearchRange{29, 1}));
}

TEST(HistorySearchSnippet, WhiteSpaceBecomesSingleSpacesAndGraphemesCountOnce) {
    const HistorySearchMatch m = historySearchSnippet("  first\n\n line\t\t two   ", 2, {"line"});
    EXPECT_EQ(m.snippet, "first line two");
    EXPECT_EQ(m.highlightRanges, ranges({{6, 4}}));

    // 30 family emoji (one character each, 11 UTF-16 units) before the word: 28 of them stay.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString text = family.repeated(30) + "word";
    const HistorySearchMatch e = historySearchSnippet(text, family.size() * 30, {"word"});
    EXPECT_EQ(e.snippet, kEllipsis + family.repeated(28) + "word");
    EXPECT_EQ(e.highlightRanges, ranges({{1 + 28 * int(family.size()), 4}}));
}

TEST(HistorySearchHighlights, EveryOccurrenceSortedOverlapsKept) {
    EXPECT_EQ(historySearchHighlightRanges("abc abc ABC", {"abc"}), ranges({{0, 3}, {4, 3}, {8, 3}}));
    EXPECT_EQ(historySearchHighlightRanges("abc", {"bc", "ab"}), ranges({{0, 2}, {1, 2}}));
    EXPECT_EQ(historySearchHighlightRanges("aaaa", {"aa"}), ranges({{0, 2}, {2, 2}}));
    // An emoji before the word moves its range by its two UTF-16 units.
    EXPECT_EQ(historySearchHighlightRanges(QString::fromUtf8("\xF0\x9F\x98\x80 na\xC3\xAFve"), {"NAIVE"}),
              ranges({{3, 5}}));
    EXPECT_TRUE(historySearchHighlightRanges("text", {}).isEmpty());
}
