#include "history/HistorySearchIndex.h"

#include <gtest/gtest.h>

namespace {
// Captures that exercise the folding: accents, ß both ways, full-width letters, ligatures,
// combining marks, punctuation, and text split over the three fields.
QHash<QString, HistorySearchDocument> corpus() {
    const struct {
        const char16_t *title, *ocr, *ai;
    } rows[] = {
        {u"Copied Screenshot", u"Le café est fermé. Résumé: 12,80 €", u""},
        {u"Saved Screenshot", u"STRASSE 12, 10115 Berlin", u"Explain\nAn address in Berlin"},
        {u"Invoice", u"Große Straße 5 — Maße: 3×4", u""},
        {u"Edited Screenshot", u"ＡＢＣ１２３ full width", u"naïve approach"},
        {u"Chat Screenshot", u"file: ﬁnal-report.pdf (v2)", u"It is a PDF."},
        {u"Copied Screenshot", u"cafe\u0301 with a combining accent", u""},
        {u"Copied Screenshot", u"error: connection refused (code 111)", u"Network error"},
        {u"ß", u"", u""},
        {u"Copied Screenshot", u"", u""},
        {u"Shared Screenshot", u"1.2 GB available · 3 items", u"Downloads folder"},
    };
    QHash<QString, HistorySearchDocument> docs;
    int i = 0;
    for (const auto& r : rows)
        docs.insert(
            QStringLiteral("c%1").arg(i++),
            HistorySearchDocument(QString::fromUtf16(r.title), QString::fromUtf16(r.ocr), QString::fromUtf16(r.ai)));
    return docs;
}

QStringList bruteForce(const QHash<QString, HistorySearchDocument>& docs, const QStringList& terms) {
    QStringList ids;
    for (auto it = docs.constBegin(); it != docs.constEnd(); ++it) {
        if (it.value().match(terms))
            ids << it.key();
    }
    ids.sort();
    return ids;
}
} // namespace

// The index answers exactly what matching every document with the exact rule answers.
TEST(HistorySearchIndex, AgreesWithTheExactRuleOnEveryQuery) {
    const auto docs = corpus();
    const HistorySearchIndex index(docs);
    const struct {
        const char16_t* query;
        int expectedHits; // -1: only agreement is checked
    } queries[] = {
        {u"", 0},
        {u"   ", 0},
        {u"cafe", 2}, // café and cafe + combining accent
        {u"CAFÉ", 2},
        {u"resume", 1},
        {u"strasse", 2}, // STRASSE and Straße
        {u"straße", 2},
        {u"s", -1}, // a single letter; "s" alone must not match inside "ß"
        {u"ss", -1},
        {u"gross", 1},
        {u"masse", 1},
        {u"abc123", 1}, // full-width
        {u"final", 1},  // ligature ﬁ
        {u"fi", -1},
        {u"NAIVE", 1},
        {u"e", -1},
        {u"12", -1},  // short words under three letters
        {u"(v2)", 1}, // punctuation
        {u"refused (code", 1},
        {u"error network", 1}, // terms in different fields
        {u"berlin explain", 1},
        {u"3×4", 1},
        {u"·", 1},
        {u"\u0301", 0}, // a lone mark folds to nothing
        {u"screenshot zzz", 0},
        {u"GB items", 1},
    };
    for (const auto& q : queries) {
        const QString query = QString::fromUtf16(q.query);
        SCOPED_TRACE(query.toStdString());
        const QStringList terms = historySearchTerms(query);
        QStringList fast = index.matchingIDs(terms);
        fast.sort();
        const QStringList exact = bruteForce(docs, terms);
        EXPECT_EQ(fast, exact);
        if (q.expectedHits >= 0) {
            EXPECT_EQ(exact.size(), q.expectedHits);
        }
    }
    // "s" finds the captures with an s of their own, not the one whose only s-sound is a lone ß.
    EXPECT_FALSE(index.matchingIDs({"s"}).contains("c7"));
    EXPECT_TRUE(index.matchingIDs({"ss"}).contains("c7"));
}

TEST(HistorySearchIndex, UpdatesReplaceAndRemoveCapturesAndSnippetsComeFromTheDocument) {
    HistorySearchIndex index(corpus());
    EXPECT_EQ(index.size(), 10);
    EXPECT_TRUE(index.matchingIDs({"quarterly"}).isEmpty());
    // The indexer stored the text of a capture that had none.
    index.insert("c8", HistorySearchDocument("Copied Screenshot", "Quarterly report: revenue up 4%", ""));
    EXPECT_EQ(index.matchingIDs({"QUARTERLY"}), QStringList{"c8"});
    const auto match = index.match("c8", {"revenue"});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->snippet, "Quarterly report: revenue up 4%");
    EXPECT_EQ(match->highlightRanges, (QList<HistorySearchRange>{{18, 7}}));
    index.remove("c8");
    EXPECT_TRUE(index.matchingIDs({"quarterly"}).isEmpty());
    EXPECT_FALSE(index.match("c8", {"revenue"}));
    EXPECT_EQ(index.size(), 9);
    index.insert("new", HistorySearchDocument("Copied Screenshot", "Straße", ""));
    EXPECT_EQ(index.matchingIDs({"STRASSE", "screenshot"}).size(), 2);
}

// A large history is searched in parallel; the answer is the same as on one thread, in insertion order.
TEST(HistorySearchIndex, LargeHistoriesAnswerInInsertionOrder) {
    HistorySearchIndex index;
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        const QString id = QStringLiteral("id%1").arg(i);
        const bool hit = i % 7 == 0;
        index.insert(id,
                     HistorySearchDocument("Copied Screenshot", hit ? "Rechnung für Straße 7" : "nothing here", ""));
        if (hit)
            expected << id;
    }
    EXPECT_EQ(index.matchingIDs({"strasse", "fur"}), expected);
}
