#include "library/HistoryGridModel.h"

#include "history/HistorySearchIndex.h"
#include "history/HistoryThumbnailLoader.h"

#include <QLocale>
#include <QPointer>
#include <QVariant>

HistoryGridModel::HistoryGridModel(QObject* parent) : QAbstractListModel(parent) {
    loader_ = [](CaptureSession session) { return loadHistoryThumbnail(std::move(session), thumbnailPixels); };
}

int HistoryGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

QString HistoryGridModel::keyOf(const CaptureSession& session) {
    return session.id + QLatin1Char('@') + QString::number(session.updatedAt.toMSecsSinceEpoch());
}

QVariant HistoryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    const HistorySessionSummary& summary = entries_.at(index.row());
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
    return entries_.at(row).session.createdAt.toTimeZone(zone_).date();
}

std::optional<HistorySearchMatch> HistoryGridModel::match(int row) const {
    if (!searchIndex_ || row < 0 || row >= entries_.size())
        return std::nullopt;
    const QString& id = entries_.at(row).session.id;
    auto it = snippets_.constFind(id);
    if (it == snippets_.constEnd())
        it = snippets_.insert(id, searchIndex_->match(id, terms_));
    return *it;
}

void HistoryGridModel::setEntries(const QList<HistorySessionSummary>& entries, const QString& query,
                                  std::shared_ptr<const HistorySearchIndex> searchIndex) {
    beginResetModel();
    if (query != query_ || searchIndex != searchIndex_)
        snippets_.clear();
    entries_ = entries;
    query_ = query;
    terms_ = historySearchTerms(query);
    searchIndex_ = std::move(searchIndex);
    rowByID_.clear();
    rowByID_.reserve(entries_.size());
    for (int row = 0; row < entries_.size(); ++row)
        rowByID_.insert(entries_.at(row).session.id, row);
    // Keep only the thumbnails of captures still shown, in the version shown. The cache is checked
    // against the rows rather than the rows against it: it holds hundreds, a search may show thousands.
    const auto shown = [this](const QString& key) {
        const auto it = rowByID_.constFind(key.left(key.lastIndexOf(QLatin1Char('@'))));
        return it != rowByID_.constEnd() && keyOf(entries_.at(*it).session) == key;
    };
    for (const QString& key : thumbnails_.keys()) {
        if (!shown(key))
            thumbnails_.remove(key);
    }
    for (auto it = unavailable_.begin(); it != unavailable_.end();)
        it = shown(*it) ? std::next(it) : unavailable_.erase(it);
    endResetModel();
}

QModelIndex HistoryGridModel::indexOfSession(const QString& sessionID) const {
    const auto it = rowByID_.constFind(sessionID);
    return it == rowByID_.constEnd() ? QModelIndex() : index(*it);
}

QString HistoryGridModel::sessionID(const QModelIndex& index) const {
    return index.isValid() && index.row() < entries_.size() ? entries_.at(index.row()).session.id : QString();
}

void HistoryGridModel::requestThumbnail(int row) {
    if (row < 0 || row >= entries_.size() || !loader_)
        return;
    const CaptureSession& session = entries_.at(row).session;
    const QString key = keyOf(session);
    if (thumbnails_.contains(key) || inFlight_.contains(key) || unavailable_.contains(key))
        return;
    inFlight_.insert(key);
    loadThumbnail(session);
}

QCoro::Task<void> HistoryGridModel::loadThumbnail(CaptureSession session) {
    QPointer<HistoryGridModel> self(this);
    const QString key = keyOf(session);
    QCoro::Task<QImage> pending = loader_(session);
    const QImage image = co_await std::move(pending);
    if (!self)
        co_return;
    self->inFlight_.remove(key);
    // The row may show another capture (or another version of it) by now: then this image is stale.
    const auto it = self->rowByID_.constFind(session.id);
    if (it == self->rowByID_.constEnd() || keyOf(self->entries_.at(*it).session) != key)
        co_return;
    if (image.isNull()) {
        self->unavailable_.insert(key);
        co_return;
    }
    self->thumbnails_.insert(key, new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
    const QModelIndex changed = self->index(*it);
    Q_EMIT self->dataChanged(changed, changed, {ThumbnailRole});
}
