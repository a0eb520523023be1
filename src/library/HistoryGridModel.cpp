/*
 * Serves the cards of the history grid by indirection: a shared, constant source holds the
 * summaries, and rows_ picks and orders the ones shown. setEntries() swaps both inside one model
 * reset and rebuilds the reverse table that rowOfSession() reads. Thumbnails take a longer path:
 * requestThumbnail() queues a capture, startThumbnailLoads() starts a few loads, and
 * loadThumbnail() stores the image and emits dataChanged, or drops it when the row has moved on.
 * Keys made of id and update time tie each image to one version of its capture.
 */
#include "library/HistoryGridModel.h"

#include "history/HistorySearchIndex.h"
#include "history/HistoryThumbnailLoader.h"

#include <QLocale>
#include <QPointer>
#include <QVariant>
#include <numeric>

std::shared_ptr<const HistoryGridSource> HistoryGridSource::make(QList<HistorySessionSummary> summaries,
                                                                 const QTimeZone& zone) {
    auto source = std::make_shared<HistoryGridSource>();
    source->summaries = std::move(summaries);
    source->days.reserve(source->summaries.size());
    source->rowByID.reserve(source->summaries.size());
    // Captures come newest first, many to a day: a capture inside the day of the one before it is
    // placed without converting its time again.
    QDate day;
    QDateTime dayStart, dayEnd;
    for (int row = 0; row < source->summaries.size(); ++row) {
        const CaptureSession& session = source->summaries.at(row).session;
        // The day is half-open: the next day's first instant is not part of it. Both bounds come
        // from startOfDay(), so days of 23 or 25 hours at a clock change work too. Captures out of
        // order only cost more conversions.
        if (!day.isValid() || !(session.createdAt >= dayStart && session.createdAt < dayEnd)) {
            day = session.createdAt.toTimeZone(zone).date();
            dayStart = day.startOfDay(zone);
            dayEnd = day.addDays(1).startOfDay(zone);
        }
        source->days.append(day);
        source->rowByID.insert(session.id, row);
        source->unindexed += session.ocrText ? 0 : 1;
    }
    return source;
}

// source_ starts as an empty source, not null, so lookups need no null check. It is built with the
// system time zone directly because zone_ is declared last and is not constructed yet at this
// point.
HistoryGridModel::HistoryGridModel(QObject* parent)
    : QAbstractListModel(parent), source_(HistoryGridSource::make({}, QTimeZone::systemTimeZone())) {
    loader_ = [](CaptureSession session) { return loadHistoryThumbnail(std::move(session), thumbnailPixels); };
}

int HistoryGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QString HistoryGridModel::keyOf(const CaptureSession& session) {
    return session.id + QLatin1Char('@') + QString::number(session.updatedAt.toMSecsSinceEpoch());
}

QVariant HistoryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const HistorySessionSummary& summary = entry(index.row());
    const CaptureSession& session = summary.session;
    switch (role) {
    case Qt::DisplayRole:
        return session.title;
    case SessionIDRole:
        return session.id;
    case SubtitleRole:
        return QString(QLocale().toString(session.createdAt.toTimeZone(zone_).time(), QLocale::ShortFormat) +
                       QStringLiteral(" · %1 × %2").arg(session.width).arg(session.height));
    case Qt::AccessibleTextRole:
        return QString(session.title + QStringLiteral(", ") + data(index, SubtitleRole).toString());
    case AICountRole:
        return summary.hasAIWork ? int(summary.providerIDs.size()) : 0;
    case SnippetRole: {
        const std::optional<HistorySearchMatch> hit = match(index.row());
        return hit ? hit->snippet : QString();
    }
    case HighlightRangesRole: {
        QVariantList ranges;
        if (const std::optional<HistorySearchMatch> hit = match(index.row())) {
            for (const HistorySearchRange& r : hit->highlightRanges)
                ranges << QVariant::fromValue(QPoint(int(r.location), int(r.length)));
        }
        return ranges;
    }
    case DayRole:
        return day(index.row());
    case ThumbnailRole: {
        const QImage* image = thumbnails_.object(keyOf(session));
        return image ? QVariant(*image) : QVariant();
    }
    default:
        return {};
    }
}

QDate HistoryGridModel::day(int row) const {
    return source_->days.at(rows_.at(row));
}

std::optional<HistorySearchMatch> HistoryGridModel::match(int row) const {
    if (!searchIndex_ || row < 0 || row >= rows_.size())
        return std::nullopt;
    const QString& id = entry(row).session.id;
    // A capture without a match is remembered too, as an empty optional, so repainting its card
    // does not search again.
    auto it = snippets_.constFind(id);
    if (it == snippets_.constEnd())
        it = snippets_.insert(id, searchIndex_->match(id, terms_));
    return *it;
}

void HistoryGridModel::setEntries(std::shared_ptr<const HistoryGridSource> source, QList<int> rows,
                                  const QString& query, std::shared_ptr<const HistorySearchIndex> searchIndex) {
    beginResetModel();
    if (query != query_ || searchIndex != searchIndex_)
        snippets_.clear();
    source_ = source ? std::move(source) : HistoryGridSource::make({}, zone_);
    rows_ = std::move(rows);
    query_ = query;
    terms_ = historySearchTerms(query);
    searchIndex_ = std::move(searchIndex);
    // Each value in rows must be a valid summary row, since it is used directly as an index. With
    // five summaries and rows {1, 3}, the table becomes {-1, 0, -1, 1, -1}.
    gridRowOfEntry_.assign(size_t(source_->summaries.size()), -1);
    for (int row = 0; row < rows_.size(); ++row)
        gridRowOfEntry_[size_t(rows_.at(row))] = row;
    // Keep only the thumbnails of captures still shown, in the version shown. The cache is checked
    // against the rows rather than the rows against it: it holds hundreds, a search may show thousands.
    const auto shown = [this](const QString& key) {
        // Splits at the last '@' because an id may hold one itself, while the number after it
        // cannot. gridRowOfEntry_ must already be rebuilt, as rowOfSession() reads it.
        const int row = rowOfSession(key.left(key.lastIndexOf(QLatin1Char('@'))));
        return row >= 0 && keyOf(entry(row).session) == key;
    };
    for (const QString& key : thumbnails_.keys()) {
        if (!shown(key))
            thumbnails_.remove(key);
    }
    // Queued and running loads are left alone here: each is checked against the rows shown when
    // its turn comes or its image arrives.
    for (auto it = unavailable_.begin(); it != unavailable_.end();)
        it = shown(*it) ? std::next(it) : unavailable_.erase(it);
    endResetModel();
}

void HistoryGridModel::setEntries(const QList<HistorySessionSummary>& entries, const QString& query,
                                  std::shared_ptr<const HistorySearchIndex> searchIndex) {
    QList<int> rows(entries.size());
    std::iota(rows.begin(), rows.end(), 0);
    setEntries(HistoryGridSource::make(entries, zone_), std::move(rows), query, std::move(searchIndex));
}

int HistoryGridModel::rowOfSession(const QString& sessionID) const {
    const int entryRow = source_->rowByID.value(sessionID, -1);
    return entryRow < 0 || size_t(entryRow) >= gridRowOfEntry_.size() ? -1 : gridRowOfEntry_[size_t(entryRow)];
}

QModelIndex HistoryGridModel::indexOfSession(const QString& sessionID) const {
    const int row = rowOfSession(sessionID);
    return row < 0 ? QModelIndex() : index(row);
}

QString HistoryGridModel::sessionID(const QModelIndex& index) const {
    return index.isValid() && index.row() < rows_.size() ? entry(index.row()).session.id : QString();
}

void HistoryGridModel::requestThumbnail(int row) {
    if (row < 0 || row >= rows_.size() || !loader_)
        return;
    const CaptureSession& session = entry(row).session;
    const QString key = keyOf(session);
    // Painting asks for the same card again and again, so a version that is cached, loading,
    // waiting or known to have no picture is skipped. An updated capture has a new key and is
    // loaded afresh.
    if (thumbnails_.contains(key) || inFlight_.contains(key) || unavailable_.contains(key) || queuedKeys_.contains(key))
        return;
    queued_.append(session);
    queuedKeys_.insert(key);
    startThumbnailLoads();
}

// first must be 0 or more: startThumbnailLoads() relies on it to turn away row -1, a capture no
// longer shown, before entry() uses the row. An empty grid gives 0 and -1, a range that holds
// nothing.
void HistoryGridModel::setVisibleRows(int first, int last) {
    visibleFirst_ = first;
    visibleLast_ = last;
}

void HistoryGridModel::startThumbnailLoads() {
    while (inFlight_.size() < maxThumbnailLoads && !queued_.isEmpty()) {
        const CaptureSession session = queued_.takeLast();
        const QString key = keyOf(session);
        queuedKeys_.remove(key);
        const int row = rowOfSession(session.id);
        if (row < visibleFirst_ || row > visibleLast_ || keyOf(entry(row).session) != key)
            continue; // scrolled past, or another version of it is shown now
        // Marked before the load starts: a loader that answers at once finishes inside the call
        // and takes the key out again, so marking afterwards would keep the slot taken for good.
        inFlight_.insert(key);
        loadThumbnail(session);
    }
}

// The session is taken by value because the coroutine can outlive the caller's local. The model
// may be destroyed during the wait, so everything after it goes through the guarded pointer.
QCoro::Task<void> HistoryGridModel::loadThumbnail(CaptureSession session) {
    QPointer<HistoryGridModel> self(this);
    const QString key = keyOf(session);
    QCoro::Task<QImage> pending = loader_(session);
    const QImage image = co_await std::move(pending);
    if (!self)
        co_return;
    self->inFlight_.remove(key);
    // The next one starts from the event loop: a cached answer would otherwise recurse through here.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
            if (self)
                self->startThumbnailLoads();
        },
        Qt::QueuedConnection);
    // The row may show another capture (or another version of it) by now: then this image is stale.
    const int row = self->rowOfSession(session.id);
    if (row < 0 || keyOf(self->entry(row).session) != key)
        co_return;
    if (image.isNull()) {
        // Remembered so that each repaint does not try the file again. The placeholder is already
        // showing, so no change is announced.
        self->unavailable_.insert(key);
        co_return;
    }
    // The cache owns the image and deletes it on eviction. A 640 × 400 image at 4 bytes a pixel
    // costs 1,024,000, so about 131 of that size fit the budget.
    self->thumbnails_.insert(key, new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
    const QModelIndex changed = self->index(row);
    Q_EMIT self->dataChanged(changed, changed, {ThumbnailRole});
}
