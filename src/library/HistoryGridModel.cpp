#include "library/HistoryGridModel.h"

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
    const HistoryGridEntry& entry = entries_.at(index.row());
    const CaptureSession& session = entry.summary.session;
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
        return entry.summary.hasAIWork ? int(entry.summary.providerIDs.size()) : 0;
    case SnippetRole:
        return entry.match ? entry.match->snippet : QString();
    case HighlightRangesRole: {
        QVariantList ranges;
        if (entry.match) {
            for (const HistorySearchRange& r : entry.match->highlightRanges)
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
    return entries_.at(row).summary.session.createdAt.toTimeZone(zone_).date();
}

void HistoryGridModel::setEntries(const QList<HistoryGridEntry>& entries, const QString& query) {
    beginResetModel();
    entries_ = entries;
    query_ = query;
    rowByID_.clear();
    QSet<QString> keys;
    for (int row = 0; row < entries_.size(); ++row) {
        rowByID_.insert(entries_.at(row).summary.session.id, row);
        keys.insert(keyOf(entries_.at(row).summary.session));
    }
    // Keep only the thumbnails of captures still shown, in the version shown.
    for (const QString& key : thumbnails_.keys()) {
        if (!keys.contains(key))
            thumbnails_.remove(key);
    }
    unavailable_.intersect(keys);
    endResetModel();
}

QModelIndex HistoryGridModel::indexOfSession(const QString& sessionID) const {
    const auto it = rowByID_.constFind(sessionID);
    return it == rowByID_.constEnd() ? QModelIndex() : index(*it);
}

QString HistoryGridModel::sessionID(const QModelIndex& index) const {
    return index.isValid() && index.row() < entries_.size() ? entries_.at(index.row()).summary.session.id : QString();
}

void HistoryGridModel::requestThumbnail(int row) {
    if (row < 0 || row >= entries_.size() || !loader_)
        return;
    const CaptureSession& session = entries_.at(row).summary.session;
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
    if (it == self->rowByID_.constEnd() || keyOf(self->entries_.at(*it).summary.session) != key)
        co_return;
    if (image.isNull()) {
        self->unavailable_.insert(key);
        co_return;
    }
    self->thumbnails_.insert(key, new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
    const QModelIndex changed = self->index(*it);
    Q_EMIT self->dataChanged(changed, changed, {ThumbnailRole});
}
