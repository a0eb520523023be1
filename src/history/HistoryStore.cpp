/*
 * Stores captures as database rows with their pictures as files in one folder, and keeps the two
 * in step. Opening creates the folders, upgrades the schema, moves a damaged history aside and
 * then sweeps old pictures. Deletions take the rows first and the files after, so a failure in
 * between leaves a stray file, which a later sweep removes, and not a row that has lost its
 * picture. Paths read from rows are first mapped to the present folder, and a file is deleted only
 * when it lies directly in that folder.
 */
#include "history/HistoryStore.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace HistoryTables;

namespace {
void createFolder(const QString& path) {
    if (XdgPaths::ensurePrivateDir(path))
        return;
    // The folder it would go in may not be written to: that is the reason the user can act on.
    QString existing = QFileInfo(path).absolutePath();
    // Climbs to the nearest folder that exists: for /a/b/c with only /a there, it tries /a/b and
    // stops at /a. The root is its own parent, which ends the loop.
    while (!QFileInfo(existing).isDir() && existing != QFileInfo(existing).absolutePath())
        existing = QFileInfo(existing).absolutePath();
    // errno is read only after access() has failed, when it holds the reason. Other causes get the
    // general message below.
    if (::access(QFile::encodeName(existing).constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        throw HistoryStoreError(HistoryDatabase::readOnlyMessage());
    throw HistoryStoreError(QStringLiteral("The history folder “%1” can't be created.").arg(path));
}
} // namespace

HistoryStore::HistoryStore(const std::optional<QString>& databasePath,
                           const std::optional<QString>& imagesDirectoryPath) {
    const QString dbPath = databasePath ? QFileInfo(*databasePath).absoluteFilePath() : defaultDatabasePath();
    // Clean and absolute, whatever the environment gave ("…/share/" included): the folder is what
    // image paths are compared with before a file is ever deleted.
    if (imagesDirectoryPath)
        imagesDirectory_ = *imagesDirectoryPath;
    else if (!databasePath)
        imagesDirectory_ = defaultImagesDirectoryPath();
    else
        imagesDirectory_ = imagesDirectoryBeside(dbPath);
    imagesDirectory_ = QDir::cleanPath(QFileInfo(imagesDirectory_).absoluteFilePath());

    // Both folders must exist before the open, since the database file is created inside the
    // first.
    createFolder(QFileInfo(dbPath).absolutePath());
    createFolder(imagesDirectory_);
    HistoryOpenRules rules;
    rules.newestVersion = HistorySchema::currentVersion;
    rules.newerVersionMessage = HistorySchema::newerVersionMessage();
    rules.checkPages = true;
    const auto openAndUpgrade = [&] {
        db_ = HistoryDatabase::open(dbPath, rules);
        db_->write([](const HistoryConnection& db) { HistorySchema::bringUpToDate(db); });
    };
    try {
        // Damage found while upgrading is handled like damage found while opening. Other errors
        // pass through to the caller and leave the files where they are.
        openAndUpgrade();
    } catch (const HistoryDamagedError&) {
        // A damaged history would fail the same way at every launch and record nothing again: it is kept
        // aside whole, and captures go into a new one.
        db_.reset();
        // The database is let go before its files are renamed. The picture folder moves away with
        // them, so it has to be created again. The second attempt isn't guarded: if it fails too,
        // the constructor throws.
        setDamagedHistoryAside(dbPath);
        createFolder(imagesDirectory_);
        openAndUpgrade();
    }
    // Comes last, because it needs the open database and the final folder. It can't throw, so a
    // failed sweep doesn't keep the history from opening.
    applyImageRetentionFromSettings();
}

void HistoryStore::setDamagedHistoryAside(const QString& databasePath) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString suffix = QStringLiteral(".damaged-") + stamp;
    // The suffix must be free for the database and the picture folder alike, as both get the same
    // one. If the plain stamp is taken, "-2" is added, then "-3" and so on.
    for (int n = 2; QFileInfo::exists(databasePath + suffix) || QFileInfo::exists(imagesDirectory_ + suffix); ++n)
        suffix = QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    // The database, its journal files and its pictures move together: a journal left behind would be
    // read into the new history, and pictures no row of the new history names would be swept.
    QList<std::pair<QString, QString>> moves;
    for (const char* companion : {"", "-wal", "-shm", "-journal"}) {
        const QString from = databasePath + QLatin1String(companion);
        struct stat info {};
        // lstat looks at the name itself, so a symbolic link whose target is missing is moved as
        // well. The companion's ending stays last in the new name ("….damaged-…-wal"), where
        // SQLite looks for it beside the renamed database.
        if (::lstat(QFile::encodeName(from).constData(), &info) == 0)
            moves.append({from, databasePath + suffix + QLatin1String(companion)});
    }
    if (QFileInfo(imagesDirectory_).isDir())
        moves.append({imagesDirectory_, imagesDirectory_ + suffix});
    QList<std::pair<QString, QString>> done;
    for (const auto& [from, to] : moves) {
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
            done.append({from, to});
            continue;
        }
        // The reason is taken before the renames below can overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        // Undoes the finished moves, newest first, so that the database, its journals and its
        // pictures are together again under their old names.
        for (auto it = done.crbegin(); it != done.crend(); ++it)
            ::rename(QFile::encodeName(it->second).constData(), QFile::encodeName(it->first).constData());
        throw HistoryStoreError(QStringLiteral("The history database “%1” is damaged and can't be moved aside (%2), "
                                               "so captures are not recorded in the history.")
                                    .arg(databasePath, reason));
    }
    // Set only once every move has succeeded, so a path here means a history was really put aside.
    setAsidePath_ = databasePath + suffix;
    if (QFileInfo(imagesDirectory_ + suffix).isDir())
        setAsideImagesPath_ = imagesDirectory_ + suffix;
    debugTrace(QStringLiteral("[Glintframe] History: damaged database kept as %1").arg(setAsidePath_));
}

QString HistoryStore::imagePathHere(const QString& storedPath) const {
    // A path already in the folder is returned without looking for the file, so the result may
    // name a picture that is gone.
    if (storedPath.isEmpty() || ownsImagePath(storedPath))
        return storedPath;
    const QString name = QFileInfo(storedPath).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return storedPath;
    const QString here = imagesDirectory_ + QLatin1Char('/') + name;
    // With a picture folder /new/Images, a stored /old/Images/a.png becomes /new/Images/a.png if
    // that file exists. Otherwise the stored path stays, and ownsImagePath will then refuse it.
    return QFileInfo(here).isFile() ? here : storedPath;
}

CaptureSession HistoryStore::withImageHere(CaptureSession session) const {
    // Changes only the copy in memory; the row keeps its old path until the session is written
    // back.
    session.imagePath = imagePathHere(session.imagePath);
    return session;
}

QList<CaptureSession> HistoryStore::withImagesHere(QList<CaptureSession> sessions) const {
    for (CaptureSession& session : sessions)
        session.imagePath = imagePathHere(session.imagePath);
    return sessions;
}

QString HistoryStore::defaultDatabasePath() {
    return XdgPaths::dataDir() + QStringLiteral("/history.sqlite");
}

QString HistoryStore::defaultImagesDirectoryPath() {
    return XdgPaths::dataDir() + QStringLiteral("/History/Images");
}

QString HistoryStore::imagesDirectoryBeside(const QString& databasePath) {
    const QFileInfo info(databasePath);
    QString name = info.fileName();
    // Only the last ending is cut: "work.v2.sqlite" gives "work.v2-images", and a name without a
    // dot just gets "-images" added.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return QDir::cleanPath(info.absolutePath() + QLatin1Char('/') + name + QStringLiteral("-images"));
}

qint64 HistoryStore::retentionPeriodSeconds(HistoryRetention retention) {
    switch (retention) {
    case HistoryRetention::oneDay:
        return 86400;
    case HistoryRetention::sevenDays:
        return 604800;
    case HistoryRetention::thirtyDays:
        return 2592000;
    case HistoryRetention::forever:
        break;
    }
    // Zero is no usable period for forever: it would put the cut-off at the present moment and
    // take in every picture. applyImageRetention therefore returns before it asks.
    return 0;
}

const QString& HistoryStore::databasePath() const {
    return db_->path();
}

void HistoryStore::postHistoryDidChange() {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(HistoryNotifications::historyDidChange));
}

void HistoryStore::notifySearchIndexDidChange() {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(HistoryNotifications::historySearchIndexDidChange));
}

// ---- capture sessions ----

void HistoryStore::insertSession(const CaptureSession& session) const {
    // No change notice is posted here, nor by updateSession or addAction; a caller whose views
    // must follow has to see to it.
    db_->write([&](const HistoryConnection& db) { db.insert(captureSession, HistoryRecordMapping::values(session)); });
}

namespace {
// Sets every column the table has from the session's field of the same name.
void updateSessionRow(const HistoryConnection& db, const CaptureSession& session) {
    const QStringList columns = db.columns(captureSession);
    HistoryValues assignments;
    for (const auto& pair : HistoryRecordMapping::values(session)) {
        // The id selects the row and so isn't assigned. Values without a matching column in the
        // table are left out silently.
        if (pair.first != QLatin1String("id") && columns.contains(pair.first))
            assignments.append(pair);
    }
    // No row changed means the capture is gone. That is an error here, so an update never brings a
    // deleted capture back.
    if (db.updateAll(HistoryQuery(captureSession).where(QStringLiteral("id"), session.id), assignments) == 0)
        throw HistoryRecordNotFoundError(QStringLiteral("The capture to update is no longer in the history."));
}
} // namespace

void HistoryStore::updateSession(const CaptureSession& session) const {
    db_->write([&](const HistoryConnection& db) { updateSessionRow(db, session); });
}

void HistoryStore::addAction(const CaptureActionRecord& record) const {
    db_->write([&](const HistoryConnection& db) {
        db.insert(captureAction, HistoryRecordMapping::values(record));
        const auto row = db.fetchOne(HistoryQuery(captureSession).where(QStringLiteral("id"), record.sessionID));
        // An action whose session isn't found ends the write normally: nothing is thrown and only
        // the session's update is skipped.
        if (!row)
            return;
        // The whole row is written back, so a picture path from an earlier folder is put right in
        // the database along the way.
        CaptureSession session = withImageHere(HistoryRecordMapping::captureSession(*row));
        session.updatedAt = record.createdAt;
        updateSessionRow(db, session);
    });
}

std::optional<CaptureSession> HistoryStore::fetchSession(const QString& id) const {
    const std::optional<CaptureSession> session =
        db_->read([&](const HistoryConnection& db) -> std::optional<CaptureSession> {
            const auto row = db.fetchOne(HistoryQuery(captureSession).where(QStringLiteral("id"), id));
            if (!row)
                return std::nullopt;
            return HistoryRecordMapping::captureSession(*row);
        });
    // The picture is looked for after the read has ended, which keeps file access out of the
    // database call.
    return session ? std::optional<CaptureSession>(withImageHere(*session)) : std::nullopt;
}

void HistoryStore::updateExportedPath(const QString& sessionID, const QString& filePath) const {
    // An unknown id is ignored. If the capture is deleted between this read and the update below,
    // updateSession throws and no notice is posted.
    std::optional<CaptureSession> session = fetchSession(sessionID);
    if (!session)
        return;
    session->exportedPath = filePath;
    session->updatedAt = Clock::shared().now();
    updateSession(*session);
    postHistoryDidChange();
}

bool HistoryStore::ownsImage(const CaptureSession& session) const {
    return ownsImagePath(session.imagePath);
}

bool HistoryStore::ownsImagePath(const QString& imagePath) const {
    if (imagePath.isEmpty())
        return false;
    // Compares paths as text after cleaning, without resolving symbolic links. With the folder
    // /h/Images, /h/Images/a.png is owned, while /h/Images/sub/a.png and /h/Images/../a.png are
    // not.
    const QString parent = QFileInfo(QDir::cleanPath(QFileInfo(imagePath).absoluteFilePath())).absolutePath();
    return QDir::cleanPath(parent) == imagesDirectory_;
}

QString HistoryStore::deleteImageFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A file that is already gone counts as deleted. The answer is empty on success and the
    // system's reason otherwise, so callers test for an empty text.
    if (::unlink(native.constData()) == 0 || errno == ENOENT)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

void HistoryStore::removeCachedImage(const CaptureSession& session) const {
    // A picture outside the folder belongs to someone else and is left alone without an error.
    if (!ownsImage(session) || !QFileInfo::exists(session.imagePath))
        return;
    const QString error = deleteImageFile(session.imagePath);
    if (!error.isEmpty())
        throw HistoryStoreError(
            QStringLiteral("The image of this capture can't be deleted (%1): %2").arg(session.imagePath, error));
}

void HistoryStore::deleteSession(const QString& id) const {
    // The session is read first because its picture path is needed after the row is gone. An
    // unknown id does nothing and posts nothing.
    const std::optional<CaptureSession> session = fetchSession(id);
    if (!session)
        return;
    // Rows first: should the write fail, the capture still has its image.
    db_->write([&](const HistoryConnection& db) {
        // Actions and chat links go before the session they refer to, all in one write.
        db.deleteAll(HistoryQuery(captureAction).where(QStringLiteral("sessionID"), id));
        db.deleteAll(HistoryQuery(chatCaptureLink).where(QStringLiteral("captureSessionID"), id));
        db.deleteAll(HistoryQuery(captureSession).where(QStringLiteral("id"), id));
    });
    // Posted before the file is touched: the rows are gone by now, and listeners must hear of it
    // even if deleting the picture throws.
    postHistoryDidChange();
    try {
        removeCachedImage(*session);
    } catch (const HistoryStoreError& e) {
        debugTrace(QStringLiteral("[Glintframe] History: %1").arg(e.message()));
        // Reworded because the removal itself worked: the caller learns that only the file is
        // left.
        throw HistoryStoreError(
            QStringLiteral("The capture was removed from the history, but its image file can't be deleted (%1).")
                .arg(session->imagePath));
    }
}

int HistoryStore::applyImageRetention(const QDateTime& now, HistoryRetention retention) const {
    if (retention == HistoryRetention::forever)
        return 0;
    // Seven days, for instance, is 604800 seconds before now. Captures made exactly at the cut-off
    // are included. Only files are deleted; the rows stay, with their text.
    const QDateTime cutOff = now.addSecs(-retentionPeriodSeconds(retention));
    // Only the paths: at a large history the full rows (recognised text included) would be read for nothing.
    const QList<HistoryRow> rows = db_->read([&](const HistoryConnection& db) {
        return db.fetchAll(
            HistoryQuery(captureSession)
                .where(QStringLiteral("createdAt"), HistoryFilter::Op::lessOrEqual, HistoryValue::dateText(cutOff))
                .select(QStringLiteral("imagePath")));
    });
    int deleted = 0;
    bool traced = false;
    for (const HistoryRow& row : rows) {
        const QString imagePath = imagePathHere(row.string(QStringLiteral("imagePath")));
        // Rows go on naming pictures that an earlier run deleted, and deleteImageFile reports
        // success for a missing file. Without the existence check those would be counted again
        // each time.
        if (!ownsImagePath(imagePath) || !QFileInfo::exists(imagePath))
            continue;
        const QString error = deleteImageFile(imagePath);
        if (error.isEmpty()) {
            ++deleted;
        } else if (!traced) {
            // One undeletable file must not keep every later image on disk; the first reason is kept.
            traced = true;
            debugTrace(QStringLiteral("[Glintframe] History retention can't delete %1: %2").arg(imagePath, error));
        }
    }
    return deleted;
}

int HistoryStore::removeOrphanedImages() const {
    // A file whose rows are gone but whose unlink failed stays behind; any later pass takes it. Files
    // younger than a minute may be a capture whose row is being written right now. A picture is known
    // by its name: the folders the rows were written in may have moved since, so their paths do not say
    // where the files are now.
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QList<HistoryRow> rows = db_->read([](const HistoryConnection& db) {
        return db.fetchAll(HistoryQuery(captureSession).select(QStringLiteral("imagePath")));
    });
    // The set is filled before the folder is listed. A capture stored in between is missing from
    // it, and only the age of its file protects it.
    QSet<QString> named;
    for (const HistoryRow& row : rows)
        named.insert(QFileInfo(row.string(QStringLiteral("imagePath"))).fileName());
    int removed = 0;
    const QFileInfoList files =
        QDir(imagesDirectory_).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        // A file last changed 59 seconds ago stays, even if no row names it; one changed 61
        // seconds ago may go. Subfolders aren't listed, so their contents are left alone.
        if (named.contains(file.fileName()) || file.lastModified().toUTC() > settled)
            continue;
        // A file that can't be deleted is not counted and stays for the next pass.
        if (deleteImageFile(QDir::cleanPath(file.absoluteFilePath())).isEmpty())
            ++removed;
    }
    return removed;
}

void HistoryStore::applyImageRetentionFromSettings() const noexcept {
    try {
        // Both steps share one try: if the first throws, retention is skipped this time. The
        // exception is traced and goes no further, which the constructor and clearAll rely on.
        removeOrphanedImages();
        applyImageRetention(Clock::shared().now(), AppPreferences::historyImageRetention());
    } catch (const std::exception& e) {
        debugTrace(QStringLiteral("[Glintframe] History retention failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

void HistoryStore::clearAll(const std::optional<QDateTime>& createdAtOrBefore) const {
    applyImageRetentionFromSettings();
    // The paths are read in the write that deletes their rows, so that no capture recorded in between
    // loses its row while its image stays, or the other way round.
    const QList<HistoryRow> rows = db_->write([&](const HistoryConnection& db) {
        // Without a time everything goes. With one, only what was created up to and including it
        // does, so captures made after the user asked are kept.
        if (!createdAtOrBefore) {
            QList<HistoryRow> all = db.fetchAll(HistoryQuery(captureSession).select(QStringLiteral("imagePath")));
            db.deleteAll(HistoryQuery(captureAction));
            db.deleteAll(HistoryQuery(chatCaptureLink));
            db.deleteAll(HistoryQuery(captureSession));
            db.deleteAll(HistoryQuery(historyEntry));
            return all;
        }
        const QString upTo = HistoryValue::dateText(*createdAtOrBefore);
        const auto createdUpTo = [&](const QString& table) {
            return HistoryQuery(table).where(QStringLiteral("createdAt"), HistoryFilter::Op::lessOrEqual, upTo);
        };
        QList<HistoryRow> cleared = db.fetchAll(createdUpTo(captureSession).select(QStringLiteral("imagePath")));
        // Actions and links are chosen by the creation time of their session, not their own. The
        // subquery reads captureSession, so both statements must run before its rows are deleted;
        // afterwards it would find none.
        const QString ofCleared = QStringLiteral(" IN (SELECT id FROM captureSession WHERE createdAt <= ?)");
        db.execute(QStringLiteral("DELETE FROM captureAction WHERE sessionID") + ofCleared, {upTo});
        db.execute(QStringLiteral("DELETE FROM chatCaptureLink WHERE captureSessionID") + ofCleared, {upTo});
        db.deleteAll(createdUpTo(captureSession));
        // These rows are chosen by their own creation time and need no session.
        db.deleteAll(createdUpTo(historyEntry));
        return cleared;
    });
    for (const HistoryRow& row : rows) {
        const QString imagePath = imagePathHere(row.string(QStringLiteral("imagePath")));
        // Failures are ignored here: with its row gone, the file is an orphan that
        // removeOrphanedImages can take later. Pictures outside the folder are left in place.
        if (ownsImagePath(imagePath))
            deleteImageFile(imagePath);
    }
    postHistoryDidChange();
}

void HistoryStore::clear(const QDateTime& since) const {
    // Works the other way round from clearAll: it takes what was created at or after the time, not
    // up to it. The sessions are read in full first, as their picture paths are needed once the
    // rows are deleted.
    const QList<CaptureSession> sessions = sessionsCreatedAtOrAfter(since);
    QStringList ids;
    ids.reserve(sessions.size());
    for (const CaptureSession& session : sessions)
        ids << session.id;
    deleteSessions(ids, since);
    for (const CaptureSession& session : sessions) {
        // As in clearAll, a file that can't be deleted doesn't stop the rest, and one notice
        // follows for the whole lot.
        if (ownsImage(session))
            deleteImageFile(session.imagePath);
    }
    postHistoryDidChange();
}
