#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A range of UTF-16 units in a string.
struct HistorySearchRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const HistorySearchRange&) const = default;
};

// One hit: a one-line excerpt (with "…" at cut ends) and every term occurrence in it, by location.
struct HistorySearchMatch {
    QString snippet;
    QList<HistorySearchRange> highlightRanges;
    bool operator==(const HistorySearchMatch&) const = default;
};

// The searchable text of one capture. Matching ignores case, diacritics and character width.
struct HistorySearchDocument {
    HistorySearchDocument() = default;
    HistorySearchDocument(QString title, QString ocrText, QString aiText)
        : title(std::move(title)), ocrText(std::move(ocrText)), aiText(std::move(aiText)) {}

    QString title;
    QString ocrText;
    QString aiText;

    // Nothing when some term occurs in none of the fields (or there are no terms). The snippet comes
    // from the first field (recognised text, AI text, title) in which some term occurs, at the first
    // such term in query order.
    std::optional<HistorySearchMatch> match(const QStringList& terms) const;
};

// The query cut at white space, empty pieces dropped, in query order, unchanged otherwise.
QStringList historySearchTerms(const QString& query);
// The snippet of text around the occurrence starting at UTF-16 index `at`, with its highlight ranges.
HistorySearchMatch historySearchSnippet(const QString& text, qsizetype at, const QStringList& terms);
// Every occurrence of every term in text, sorted by location (stable); overlaps are kept.
QList<HistorySearchRange> historySearchHighlightRanges(const QString& text, const QStringList& terms);

// Text as the matching compares it (case, diacritics and width removed), as UTF-8. Where one
// character became several ("ß" → "ss"), an occurrence must not begin or end inside it ("s" alone
// does not match "ß"): innerBoundaries (optional) receives those byte offsets, in ascending order.
QByteArray historySearchFoldedUtf8(const QString& text, QList<int>* innerBoundaries = nullptr);
