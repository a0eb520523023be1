#pragma once

#include "history/HistorySearch.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The history's search documents with their folded text kept once per capture, so that a query per
// keystroke only searches: each term is looked up as bytes in each capture's folded text. It matches
// exactly what HistorySearchDocument::match matches, which builds the snippet of a hit. Build it off the UI thread
// (folding a large history takes a while); queries may then run on any thread, updates on one thread at a time.
class HistorySearchIndex {
public:
    HistorySearchIndex() = default;
    // Folding the text takes every core for a while on a large history. A build nobody waits for yet
    // (prepared ahead of the first keystroke) folds at a lowered priority, so that the UI thread and the
    // user's programs come first; a build a search waits for folds at full priority.
    enum class Urgency { waitedFor, ahead };
    explicit HistorySearchIndex(const QHash<QString, HistorySearchDocument>& documents,
                                Urgency urgency = Urgency::waitedFor);

    // Adds the capture's document, or replaces it (a text just recognised, a new AI result).
    void insert(const QString& id, const HistorySearchDocument& document);
    void remove(const QString& id);
    int size() const { return int(entries_.size()) - removed_; }
    bool contains(const QString& id) const { return positions_.contains(id); }

    // The ids of the captures that contain every term, in the order they were inserted.
    QStringList matchingIDs(const QStringList& terms) const;
    // The same captures by their place in the index (see idAt): a caller that keeps its own rows per
    // place needs no lookup by id for each hit.
    std::vector<int> matchingPositions(const QStringList& terms) const;
    // How many places there are (removed ones included) and the capture at one; empty when removed.
    int positionCount() const { return int(entries_.size()); }
    const QString& idAt(int position) const { return entries_[size_t(position)].id; }
    // The snippet of one capture for the terms (shown for the rows on screen); nothing when it does
    // not match or is not in the index.
    std::optional<HistorySearchMatch> match(const QString& id, const QStringList& terms) const;

private:
    struct Entry {
        QString id;
        HistorySearchDocument document;
        QByteArray folded;          // recognised text, AI text and title, folded, one line feed between them
        QList<int> innerBoundaries; // where no occurrence may begin or end (inside a "ß" → "ss")
        bool removed = false;
    };
    static Entry entryFor(const QString& id, const HistorySearchDocument& document);
    static bool entryMatches(const Entry& entry, const QList<QByteArray>& foldedTerms);

    std::vector<Entry> entries_;
    QHash<QString, qsizetype> positions_;
    int removed_ = 0;
};
