#pragma once

#include "history/HistorySearch.h"
#include "history/HistorySessionSummary.h"

#include <QAbstractListModel>
#include <QCache>
#include <QDate>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTimeZone>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include <vector>

class HistorySearchIndex;

// One read of the history as the library keeps it: the summaries, newest first, with what every
// refresh needs per capture worked out once (off the UI thread), so that a keystroke or a filter over a
// hundred thousand captures only picks rows.
struct HistoryGridSource {
    QList<HistorySessionSummary> summaries;
    QList<QDate> days;           // the local day of each capture's createdAt, by summary row
    QHash<QString, int> rowByID; // summary row by session id
    int unindexed = 0;           // captures not through text recognition yet

    static std::shared_ptr<const HistoryGridSource> make(QList<HistorySessionSummary> summaries, const QTimeZone& zone);
};

// The captures the grid shows, newest first, keyed by (id, updatedAt, query): a capture that changed or
// a new query makes the row new. Thumbnails are loaded only for rows the view paints, and a thumbnail
// that lands after its row went to another capture is dropped. While searching, a card's snippet is
// built the first time the card is painted, not for every hit: a short prefix matches nearly all.
class HistoryGridModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SessionIDRole = Qt::UserRole + 1,
        SubtitleRole,
        AICountRole,
        SnippetRole,
        HighlightRangesRole,
        DayRole,
        ThumbnailRole,
    };
    using ThumbnailLoader = std::function<QCoro::Task<QImage>(CaptureSession)>;

    explicit HistoryGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The grid shows the summaries of `source` at `rows` (summary rows, in that order). searchIndex is
    // the index the hits of query came from (none when not searching); the snippets built from it are
    // kept per capture for as long as the index and the query stay the same.
    void setEntries(std::shared_ptr<const HistoryGridSource> source, QList<int> rows, const QString& query,
                    std::shared_ptr<const HistorySearchIndex> searchIndex = nullptr);
    // All of the given summaries, in order.
    void setEntries(const QList<HistorySessionSummary>& entries, const QString& query,
                    std::shared_ptr<const HistorySearchIndex> searchIndex = nullptr);
    // The snippet and highlights of the row's capture for the query, built on first use.
    std::optional<HistorySearchMatch> match(int row) const;
    // The captures whose snippet has been built for the current query.
    QStringList snippetSessionIDs() const { return snippets_.keys(); }
    QModelIndex indexOfSession(const QString& sessionID) const;
    QString sessionID(const QModelIndex& index) const;
    // The local day a capture's section belongs to.
    QDate day(int row) const;

    // Asks for the thumbnail of a row the view is about to paint (once per capture version). A few
    // are decoded at a time, the latest asked first; one whose row has left the view by its turn is not
    // decoded (painting it again asks again), so a fast scroll does not queue the whole history.
    void requestThumbnail(int row);
    // The rows the view shows now.
    void setVisibleRows(int first, int last);
    static constexpr int maxThumbnailLoads = 4;
    // Thumbnails loading or waiting for their turn (tests wait for none to be left).
    int thumbnailLoadsPending() const { return int(inFlight_.size() + queued_.size()); }
    void setThumbnailLoader(ThumbnailLoader loader) { loader_ = std::move(loader); }
    void setTimeZone(const QTimeZone& zone) { zone_ = zone; }
    const QTimeZone& timeZone() const { return zone_; }
    static constexpr int thumbnailPixels = 640;
    static constexpr qint64 thumbnailBudgetBytes = 128ll * 1024 * 1024;

private:
    static QString keyOf(const CaptureSession& session);
    QCoro::Task<void> loadThumbnail(CaptureSession session);
    void startThumbnailLoads();

    const HistorySessionSummary& entry(int row) const { return source_->summaries.at(rows_.at(row)); }
    int rowOfSession(const QString& sessionID) const; // -1 when not shown

    std::shared_ptr<const HistoryGridSource> source_;
    QList<int> rows_;                 // summary row of each grid row
    std::vector<int> gridRowOfEntry_; // grid row of each summary row, -1 when not shown
    QString query_;
    QStringList terms_;
    std::shared_ptr<const HistorySearchIndex> searchIndex_;
    mutable QHash<QString, std::optional<HistorySearchMatch>> snippets_; // by session id
    // By keyOf(), cost in bytes: a budget in memory rather than a count (300 cards of 640 px would
    // hold about 480 MB). An evicted thumbnail is loaded again when its card is painted.
    QCache<QString, QImage> thumbnails_{thumbnailBudgetBytes};
    QSet<QString> inFlight_;
    QList<CaptureSession> queued_; // asked for, not loading yet; the latest last
    QSet<QString> queuedKeys_;
    int visibleFirst_ = 0;
    int visibleLast_ = INT_MAX;
    QSet<QString> unavailable_; // no file or not decodable: the placeholder shows
    ThumbnailLoader loader_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};
