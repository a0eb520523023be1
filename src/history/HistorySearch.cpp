#include "history/HistorySearch.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace {
constexpr int kCharactersBefore = 28;
constexpr int kWindowCharacters = 110;
const QChar kEllipsis(0x2026);

// Text folded for comparison (case, diacritics and width removed), with, for every folded UTF-16
// unit, where the code point it came from starts and ends in the original.
struct FoldedText {
    QString folded;
    QList<int> start;
    QList<int> end;
};

QString foldCodePoint(char32_t cp);

// Latin letters with accents are most of the non-ASCII text on screens: their foldings are computed
// once. Other characters are folded as they come.
const QString& foldedCodePoint(char32_t cp) {
    constexpr char32_t kCached = 0x250;
    static const std::vector<QString> latin = [] {
        std::vector<QString> table(kCached);
        for (char32_t c = 0; c < kCached; ++c)
            table[c] = foldCodePoint(c);
        return table;
    }();
    if (cp < kCached)
        return latin[cp];
    thread_local QString other;
    other = foldCodePoint(cp);
    return other;
}

void appendFolded(FoldedText& out, char32_t cp, int from, int to) {
    if (cp < 0x80) {
        const char16_t c = (cp >= 'A' && cp <= 'Z') ? char16_t(cp + 32) : char16_t(cp);
        out.folded.append(QChar(c));
        out.start.append(from);
        out.end.append(to);
        return;
    }
    const QString& caseFolded = foldedCodePoint(cp);
    for (const QChar c : caseFolded) {
        out.folded.append(c);
        out.start.append(from);
        out.end.append(to);
    }
}

QString foldCodePoint(char32_t cp) {
    // Compatibility decomposition maps full-width and other width variants to their ordinary forms
    // and splits off accents, which are then dropped.
    const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_KD);
    QString kept;
    for (const char32_t d : decomposed.toUcs4()) {
        const QChar::Category category = QChar::category(d);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        kept += QString::fromUcs4(&d, 1);
    }
    QString caseFolded = kept.toCaseFolded();
    // Qt folds case one character to one; the sharp s needs the full folding to meet "ss".
    caseFolded.replace(QChar(0x00DF), QStringLiteral("ss"));
    caseFolded.replace(QChar(0x1E9E), QStringLiteral("ss"));
    return caseFolded;
}

FoldedText fold(const QString& text) {
    FoldedText out;
    const int n = int(text.size());
    // Most recognised text is ASCII: fill preallocated buffers directly and fall back to the general
    // path from the first other character on.
    out.folded.resize(n);
    out.start.resize(n);
    out.end.resize(n);
    QChar* folded = out.folded.data();
    int* starts = out.start.data();
    int* ends = out.end.data();
    const QChar* source = text.constData();
    int i = 0;
    for (; i < n; ++i) {
        const char16_t c = source[i].unicode();
        if (c >= 0x80)
            break;
        folded[i] = QChar((c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c);
        starts[i] = i;
        ends[i] = i + 1;
    }
    out.folded.truncate(i);
    out.start.resize(i);
    out.end.resize(i);
    while (i < n) {
        char32_t cp = source[i].unicode();
        int next = i + 1;
        if (QChar::isHighSurrogate(cp) && next < n && source[next].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(source[i], source[next]);
            ++next;
        }
        appendFolded(out, cp, i, next);
        i = next;
    }
    return out;
}

QString foldTerm(const QString& term) {
    return fold(term).folded;
}

// Original range of the folded occurrence [from, from + length).
HistorySearchRange originalRange(const FoldedText& f, qsizetype from, qsizetype length) {
    const int begin = f.start.at(from);
    const int finish = f.end.at(from + length - 1);
    return {begin, finish - begin};
}

// Folded index of the first occurrence of foldedTerm, or -1. An occurrence must begin and end on
// whole original code points, so half of an expansion (ß → ss) does not count as a match of "s".
qsizetype findFolded(const FoldedText& f, const QString& foldedTerm, qsizetype from = 0) {
    if (foldedTerm.isEmpty())
        return -1;
    for (qsizetype at = f.folded.indexOf(foldedTerm, from); at >= 0; at = f.folded.indexOf(foldedTerm, at + 1)) {
        const qsizetype last = at + foldedTerm.size() - 1;
        const bool startsClean = at == 0 || f.start.at(at - 1) != f.start.at(at);
        const bool endsClean = last + 1 >= f.folded.size() || f.start.at(last + 1) != f.start.at(last);
        if (startsClean && endsClean)
            return at;
    }
    return -1;
}

QList<HistorySearchRange> rangesIn(const FoldedText& f, const QStringList& foldedTerms) {
    QList<HistorySearchRange> ranges;
    for (const QString& term : foldedTerms) {
        for (qsizetype at = findFolded(f, term); at >= 0; at = findFolded(f, term, at + term.size()))
            ranges.append(originalRange(f, at, term.size()));
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const HistorySearchRange& a, const HistorySearchRange& b) { return a.location < b.location; });
    return ranges;
}

QStringList foldTermsUncached(const QStringList& terms) {
    QStringList folded;
    folded.reserve(terms.size());
    for (const QString& t : terms)
        folded << foldTerm(t);
    return folded;
}

// Matching a whole history calls this with the same terms for every document.
QStringList foldTerms(const QStringList& terms) {
    thread_local QStringList lastTerms;
    thread_local QStringList lastFolded;
    if (terms != lastTerms || lastFolded.size() != terms.size()) {
        lastFolded = foldTermsUncached(terms);
        lastTerms = terms;
    }
    return lastFolded;
}

QString singleLine(QStringView window) {
    QString out;
    out.reserve(window.size());
    bool pendingSpace = false;
    for (const QChar c : window) {
        if (c.isSpace()) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out.append(QLatin1Char(' '));
        pendingSpace = false;
        out.append(c);
    }
    return out;
}
} // namespace

std::optional<HistorySearchMatch> HistorySearchDocument::match(const QStringList& terms) const {
    if (terms.isEmpty())
        return std::nullopt;
    const FoldedText ocr = fold(ocrText), ai = fold(aiText), titleText = fold(title);
    const QStringList foldedTerms = foldTerms(terms);
    const FoldedText* fields[] = {&ocr, &ai, &titleText};
    const QString* texts[] = {&ocrText, &aiText, &title};

    for (const QString& term : foldedTerms) {
        const bool found = std::any_of(std::begin(fields), std::end(fields),
                                       [&](const FoldedText* f) { return findFolded(*f, term) >= 0; });
        if (!found)
            return std::nullopt;
    }
    for (int i = 0; i < 3; ++i) {
        for (const QString& term : foldedTerms) {
            const qsizetype at = findFolded(*fields[i], term);
            if (at >= 0)
                return historySearchSnippet(*texts[i], fields[i]->start.at(at), terms);
        }
    }
    return std::nullopt;
}

QStringList historySearchTerms(const QString& query) {
    QStringList terms;
    QString current;
    for (const QChar c : query) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                terms << std::exchange(current, QString());
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        terms << current;
    return terms;
}

namespace {
struct Window {
    qsizetype start = 0;
    qsizetype end = 0;
    bool complete = true; // false when the slice was too short to be sure of the grapheme count
};

// The window within text[sliceStart, sliceEnd); grapheme breaks are computed for the slice only.
Window windowIn(const QString& text, qsizetype at, qsizetype sliceStart, qsizetype sliceEnd) {
    const QString slice = text.mid(sliceStart, sliceEnd - sliceStart);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, slice);
    graphemes.setPosition(std::clamp<qsizetype>(at - sliceStart, 0, slice.size()));
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    Window w;
    for (int i = 0; i < kCharactersBefore && graphemes.position() > 0; ++i)
        graphemes.toPreviousBoundary();
    w.start = sliceStart + graphemes.position();
    if (graphemes.position() == 0 && sliceStart > 0)
        w.complete = false;
    int counted = 0;
    while (counted < kWindowCharacters && graphemes.position() < slice.size() && graphemes.toNextBoundary() >= 0)
        ++counted;
    w.end = sliceStart + graphemes.position();
    if (counted < kWindowCharacters && sliceEnd < text.size())
        w.complete = false;
    return w;
}
} // namespace

HistorySearchMatch historySearchSnippet(const QString& text, qsizetype at, const QStringList& terms) {
    // Break analysis of a whole recognised page is costly; a generous slice around the occurrence
    // nearly always holds the window, and the whole text is used when it does not.
    constexpr qsizetype kSlack = 3;
    Window w = windowIn(text, at, std::max<qsizetype>(0, at - kCharactersBefore * kSlack),
                        std::min<qsizetype>(text.size(), at + kWindowCharacters * kSlack));
    if (!w.complete)
        w = windowIn(text, at, 0, text.size());

    QString snippet = singleLine(QStringView(text).mid(w.start, w.end - w.start));
    if (w.start > 0)
        snippet.prepend(kEllipsis);
    if (w.end < text.size())
        snippet.append(kEllipsis);
    return {snippet, historySearchHighlightRanges(snippet, terms)};
}

QList<HistorySearchRange> historySearchHighlightRanges(const QString& text, const QStringList& terms) {
    return rangesIn(fold(text), foldTerms(terms));
}

QByteArray historySearchFoldedUtf8(const QString& text, QList<int>* innerBoundaries) {
    if (innerBoundaries)
        innerBoundaries->clear();
    const qsizetype n = text.size();
    const QChar* source = text.constData();
    QByteArray ascii(n, Qt::Uninitialized);
    char* out = ascii.data();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = source[i].unicode();
        if (c >= 0x80)
            break;
        out[i] = char((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
    if (i == n)
        return ascii;
    const FoldedText f = fold(text);
    if (!innerBoundaries)
        return f.folded.toUtf8();
    QByteArray utf8;
    utf8.reserve(f.folded.size() + 16);
    for (qsizetype k = 0; k < f.folded.size(); ++k) {
        const QChar c = f.folded.at(k);
        if (c.isLowSurrogate())
            continue; // written with its high surrogate
        if (k > 0 && f.start.at(k) == f.start.at(k - 1))
            innerBoundaries->append(int(utf8.size()));
        const qsizetype units = (c.isHighSurrogate() && k + 1 < f.folded.size()) ? 2 : 1;
        utf8 += QStringView(f.folded).mid(k, units).toUtf8();
    }
    return utf8;
}
