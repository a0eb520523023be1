/*
 * Folds the text of each capture once and answers queries by looking up folded terms as bytes in
 * it. Building and inserting go through the same folding step; a query folds its terms, scans the
 * entries, on several threads when there are many, and collects the places that hit. The
 * id-to-place map and the entry vector must change together. Removal empties an entry but keeps
 * its place, so the places of other captures don't shift.
 */
#include "history/HistorySearchIndex.h"

#include "platform/BackgroundThread.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
// Below this many captures one thread is quicker than handing out the work.
constexpr qsizetype kParallelFrom = 2000;
constexpr qsizetype kChunk = 512;

// An occurrence of needle that neither begins nor ends at an inner boundary.
bool containsWhole(const QByteArray& haystack, const QByteArray& needle, const QList<int>& innerBoundaries) {
    const std::string_view text(haystack.constData(), size_t(haystack.size()));
    const std::string_view term(needle.constData(), size_t(needle.size()));
    // The search moves on by one byte, so overlapping occurrences are tried too. With "ß" folded
    // to "ss" and a boundary at 1, the term "s" is cut at 0 (it ends at 1) and at 1 (it begins
    // there), so the answer is false; "ss" runs from 0 to 2 and counts.
    for (size_t at = text.find(term); at != std::string_view::npos; at = text.find(term, at + 1)) {
        if (innerBoundaries.isEmpty())
            return true;
        const bool cut = std::binary_search(innerBoundaries.begin(), innerBoundaries.end(), int(at)) ||
                         std::binary_search(innerBoundaries.begin(), innerBoundaries.end(), int(at + term.size()));
        if (!cut)
            return true;
    }
    return false;
}
} // namespace

HistorySearchIndex::Entry HistorySearchIndex::entryFor(const QString& id, const HistorySearchDocument& document) {
    Entry entry;
    entry.id = id;
    entry.document = document;
    const QString* fields[] = {&document.ocrText, &document.aiText, &document.title};
    QList<int> inner;
    for (const QString* field : fields) {
        // The separator goes in even around an empty field, and keeps a term without line feeds
        // from matching across two fields. For "ab", "" and "ß" the title starts at offset 4, so
        // its inner boundary 1 is stored as 5.
        if (!entry.folded.isEmpty() || field != fields[0])
            entry.folded += '\n';
        const int offset = int(entry.folded.size());
        entry.folded += historySearchFoldedUtf8(*field, &inner);
        // Offsets grow from field to field, which keeps the list ascending for the binary search
        // in containsWhole.
        for (const int boundary : std::as_const(inner))
            entry.innerBoundaries.append(offset + boundary);
    }
    return entry;
}

namespace {
// Threads that fold ahead of need, at a lowered priority (they serve nothing else, so it stays lowered).
QThreadPool& foldingAheadPool() {
    return BackgroundThread::namedPool("SearchFoldingAhead", QThread::idealThreadCount());
}
} // namespace

HistorySearchIndex::HistorySearchIndex(const QHash<QString, HistorySearchDocument>& documents, Urgency urgency) {
    // The pointers into documents stay good because both blocking calls below return only after
    // all the folding is done.
    std::vector<std::pair<QString, const HistorySearchDocument*>> sources;
    sources.reserve(size_t(documents.size()));
    for (auto it = documents.constBegin(); it != documents.constEnd(); ++it)
        sources.emplace_back(it.key(), &it.value());
    // Folding is the costly part of building, and captures fold independently.
    auto fold = [](const std::pair<QString, const HistorySearchDocument*>& s) { return entryFor(s.first, *s.second); };
    if (urgency == Urgency::waitedFor) {
        entries_ = QtConcurrent::blockingMapped<std::vector<Entry>>(sources, fold);
    } else {
        // The calling thread helps with the folding at its own priority; the pool's threads lower theirs.
        QThreadPool& pool = foldingAheadPool();
        entries_ = QtConcurrent::blockingMapped<std::vector<Entry>>(
            &pool, sources, [&pool, fold](const std::pair<QString, const HistorySearchDocument*>& s) {
                thread_local bool lowered = false;
                // The calling thread isn't in the pool and so keeps its priority; the thread-local
                // flag lets a pool thread lower its own just once.
                if (!lowered && pool.contains(QThread::currentThread())) {
                    BackgroundThread::lowerCurrentThreadPriority();
                    lowered = true;
                }
                return fold(s);
            });
    }
    // The results come in the order of sources, which is the hash's iteration order.
    for (size_t i = 0; i < entries_.size(); ++i)
        positions_.insert(entries_[i].id, qsizetype(i));
}

void HistorySearchIndex::insert(const QString& id, const HistorySearchDocument& document) {
    Entry entry = entryFor(id, document);
    const auto it = positions_.constFind(id);
    // A known id keeps its place, so positions a caller holds stay right; a new id goes to the
    // end.
    if (it != positions_.constEnd()) {
        entries_[size_t(it.value())] = std::move(entry);
        return;
    }
    positions_.insert(id, qsizetype(entries_.size()));
    entries_.push_back(std::move(entry));
}

void HistorySearchIndex::remove(const QString& id) {
    const auto it = positions_.constFind(id);
    if (it == positions_.constEnd())
        return;
    Entry& entry = entries_[size_t(it.value())];
    // This frees the texts and leaves an empty id for idAt. The id passed in may refer into this
    // very entry, so nothing reads it from here on; the erase goes by iterator.
    entry = Entry{};
    entry.removed = true;
    positions_.erase(it);
    ++removed_;
}

bool HistorySearchIndex::entryMatches(const Entry& entry, const QList<QByteArray>& foldedTerms) {
    if (entry.removed)
        return false;
    return std::all_of(foldedTerms.begin(), foldedTerms.end(), [&](const QByteArray& term) {
        return containsWhole(entry.folded, term, entry.innerBoundaries);
    });
}

std::vector<int> HistorySearchIndex::matchingPositions(const QStringList& terms) const {
    if (terms.isEmpty())
        return {};
    QList<QByteArray> foldedTerms;
    for (const QString& term : terms) {
        const QByteArray folded = historySearchFoldedUtf8(term);
        if (folded.isEmpty())
            return {}; // a term of marks only folds to nothing and occurs nowhere
        foldedTerms << folded;
    }
    // The longest term first: it is the likeliest to rule a capture out early.
    std::stable_sort(foldedTerms.begin(), foldedTerms.end(),
                     [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });

    const qsizetype n = qsizetype(entries_.size());
    // A vector of bool would pack neighbours into shared bits, and threads writing them would
    // race; with chars each chunk writes only its own elements.
    std::vector<char> hit(size_t(n), 0);
    auto scan = [&](qsizetype from) {
        const qsizetype to = std::min(n, from + kChunk);
        for (qsizetype i = from; i < to; ++i)
            hit[size_t(i)] = entryMatches(entries_[size_t(i)], foldedTerms);
    };
    if (n < kParallelFrom) {
        for (qsizetype from = 0; from < n; from += kChunk)
            scan(from);
    } else {
        QList<qsizetype> chunks;
        // 2000 entries give chunks starting at 0, 512, 1024 and 1536, the last with 464 entries.
        for (qsizetype from = 0; from < n; from += kChunk)
            chunks << from;
        QtConcurrent::blockingMap(chunks, scan);
    }
    std::vector<int> positions;
    for (qsizetype i = 0; i < n; ++i) {
        if (hit[size_t(i)])
            positions.push_back(int(i));
    }
    return positions;
}

QStringList HistorySearchIndex::matchingIDs(const QStringList& terms) const {
    QStringList ids;
    for (const int position : matchingPositions(terms))
        ids << entries_[size_t(position)].id;
    return ids;
}

std::optional<HistorySearchMatch> HistorySearchIndex::match(const QString& id, const QStringList& terms) const {
    const auto it = positions_.constFind(id);
    if (it == positions_.constEnd())
        return std::nullopt;
    // The snippet needs the text as it was written, so the stored document is searched, not the
    // folded bytes.
    return entries_[size_t(it.value())].document.match(terms);
}
