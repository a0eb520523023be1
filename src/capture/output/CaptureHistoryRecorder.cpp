/*
 * Stores a capture's encoded picture in the store's images folder together with a session row that
 * points at it. A new recording writes the file first and inserts the row second, so a row is only
 * inserted for a picture already on disk. An edit goes the other way: the row is updated while the
 * new bytes wait in a temporary file, the rename comes last, and the old row is written back if
 * the rename fails. No state is kept between calls; the store comes in with each one. A change
 * that went through ends with the historyDidChange notification, posted after the row is written
 * so that observers who read the store see it.
 */
#include "capture/output/CaptureHistoryRecorder.h"

#include "capture/output/CaptureImageEncoding.h"
#include "capture/output/CaptureOutputModes.h"
#include "history/HistoryStore.h"
#include "platform/Clock.h"
#include "platform/ImageCodec.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUuid>
#include <cstdio>

namespace CaptureHistoryRecorder {

// The traits table supplies both texts. A null historyTitle there means the title comes from the
// mode's action instead.
TitleAndMode titleAndMode(const CaptureOutputMode& mode) {
    const CaptureOutputModeTraits& traits = CaptureOutputModes::traits(mode.kind);
    const QString title = traits.historyTitle ? QString::fromLatin1(traits.historyTitle) : mode.action.name;
    return {title, QString::fromLatin1(traits.historyMode)};
}

QString imageFileExtension(const QByteArray& bytes) {
    // The first 64 bytes decide, not the chosen options, so JPEG bytes are named "jpg" even when
    // the saved format is PNG.
    switch (ImageCodec::sniff(bytes.left(64))) {
    case ImageCodec::Format::jpeg:
        return QStringLiteral("jpg");
    case ImageCodec::Format::webp:
        return QStringLiteral("webp");
    case ImageCodec::Format::heic:
        return QStringLiteral("heic");
    case ImageCodec::Format::tiff:
        return QStringLiteral("tiff");
    default:
        return QStringLiteral("png");
    }
}

std::optional<QString> recordHistorySession(const HistoryStore* store, const QImage& image,
                                            const CaptureOutputMode& mode, const std::optional<QByteArray>& bytes,
                                            double scale, QString* problem) {
    const auto fail = [problem](const QString& reason) -> std::optional<QString> {
        if (problem)
            *problem = reason;
        return std::nullopt;
    };
    // Leaves problem untouched: without a store there is no reason text for the caller to show.
    if (!store)
        return std::nullopt;
    std::optional<QByteArray> data = bytes;
    if (!data) {
        ScreenshotOutputOptions options = AppPreferences::screenshotOutputOptions();
        // encodeImage turns the compression into a quality for every format, so a saved "high"
        // would reach the encoder as 0.55 here; none gives 1.0.
        if (options.format == ScreenshotOutputFormat::png || options.format == ScreenshotOutputFormat::tiff)
            options.compression = ScreenshotCompression::none;
        data = CaptureImageEncoding::encodeImage(image, options, scale);
    }
    if (!data) {
        debugTrace(QStringLiteral("[Glintframe] history: capture not recorded, encoding failed"));
        return fail(QStringLiteral("Its picture could not be encoded."));
    }

    const TitleAndMode tm = titleAndMode(mode);
    const QDateTime now = Clock::shared().now();
    // The id doubles as the file name, and its form without braces still parses as a UUID, which
    // updateHistorySession demands.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Has to come before the open below, because QSaveFile does not create missing folders.
    if (!XdgPaths::ensurePrivateDir(store->imagesDirectoryPath())) {
        debugTrace(QStringLiteral("[Glintframe] history: images folder unavailable"));
        return fail(QStringLiteral("The history's picture folder “%1” can't be created.")
                        .arg(store->imagesDirectoryPath()));
    }
    const QString path = QDir(store->imagesDirectoryPath()).filePath(id + QLatin1Char('.') + imageFileExtension(*data));
    QSaveFile file(path);
    // QSaveFile shows the file under its real name only on commit. A short write or a failed
    // commit therefore leaves no partial picture at path.
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        debugTrace(QStringLiteral("[Glintframe] history: image not written: %1").arg(file.errorString()));
        return fail(QStringLiteral("Its picture could not be written to the history folder: %1.")
                        .arg(file.errorString()));
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    CaptureSession session;
    session.id = id;
    session.title = tm.title;
    session.mode = tm.mode;
    session.imagePath = path;
    // Width and height stay in pixels with the scale beside them: a 2880 × 1800 image at scale 2.0
    // is stored as exactly those numbers, not as 1440 × 900.
    session.width = image.width();
    session.height = image.height();
    session.scale = scale;
    session.createdAt = now;
    session.updatedAt = now;
    try {
        store->insertSession(session);
    } catch (const std::exception& e) {
        debugTrace(QStringLiteral("[Glintframe] history: session not inserted: %1").arg(QString::fromUtf8(e.what())));
        // No row names this file, so it would stay in the folder unreferenced.
        QFile::remove(path);
        return fail(QString::fromUtf8(e.what()));
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(HistoryNotifications::historyDidChange));
    return id;
}

void markSaveFailed(const HistoryStore* store, const QString& sessionID) {
    if (!store)
        return;
    try {
        // Reads the whole row and changes only the fields below, so the picture path, size and
        // creation time survive. A session that no longer exists ends the call quietly.
        std::optional<CaptureSession> session = store->fetchSession(sessionID);
        if (!session)
            return;
        session->title = QStringLiteral("Unsaved Screenshot");
        session->mode = QStringLiteral("unsaved");
        session->exportedPath.reset();
        session->updatedAt = Clock::shared().now();
        store->updateSession(*session);
    } catch (const std::exception& e) {
        debugTrace(QStringLiteral("[Glintframe] history: failed save not marked: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(HistoryNotifications::historyDidChange));
}

namespace {
// Inside the folder itself, after resolving links: a row pointing elsewhere never makes us delete there.
bool isInsideFolder(const QString& path, const QString& folder) {
    // canonicalFilePath resolves links and is empty for a path that does not exist, which counts
    // as outside. With the folder /h/images, /h/images/a.png passes; /h/images/sub/a.png fails
    // because its parent differs, and so does a link in the folder that leads to /x/b.png.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalFile = QFileInfo(path).canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonicalFile.isEmpty())
        return false;
    return QFileInfo(canonicalFile).absolutePath() == canonicalFolder;
}
} // namespace

bool updateHistorySession(const HistoryStore* store, const QString& sessionID, const QImage& image,
                          const std::optional<QString>& exportedPath,
                          const std::optional<ScreenshotOutputOptions>& options, const std::optional<QByteArray>& bytes,
                          double scale) {
    if (!store || image.isNull())
        return false;
    // fromString gives a null UUID for text it cannot parse, so an id such as "../x" ends here,
    // before it becomes part of a path.
    if (QUuid::fromString(sessionID).isNull()) {
        debugTrace(QStringLiteral("[Glintframe] history: refused to update a session whose id is not a UUID"));
        return false;
    }
    ScreenshotOutputOptions chosen = options.value_or(AppPreferences::screenshotOutputOptions());
    // Only the saved options are adjusted; options passed by the caller are used as given.
    if (!options && (chosen.format == ScreenshotOutputFormat::png || chosen.format == ScreenshotOutputFormat::tiff))
        chosen.compression = ScreenshotCompression::none;
    const std::optional<QByteArray> data = bytes ? bytes : CaptureImageEncoding::encodeImage(image, chosen, scale);
    if (!data) {
        debugTrace(QStringLiteral("[Glintframe] history: edited image not recorded, encoding failed"));
        return false;
    }
    std::optional<CaptureSession> session;
    try {
        session = store->fetchSession(sessionID);
    } catch (const std::exception& e) {
        debugTrace(QStringLiteral("[Glintframe] history: session not read: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    if (!session)
        return false;

    const QString folder = store->imagesDirectoryPath();
    if (!XdgPaths::ensurePrivateDir(folder))
        return false;
    const QString finalPath = QDir(folder).filePath(sessionID + QLatin1Char('.') + imageFileExtension(*data));
    // Created in the images folder itself so that the later rename stays on one file system, where
    // it can replace the target in a single step.
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".edit-XXXXXX")));
    temporary.setAutoRemove(true); // removed unless it was renamed into place
    // The flush pushes buffered bytes out now, so a write error shows up before the row is
    // touched.
    if (!temporary.open() || temporary.write(*data) != data->size() || !temporary.flush()) {
        debugTrace(QStringLiteral("[Glintframe] history: edited image not written: %1").arg(temporary.errorString()));
        return false;
    }
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    temporary.close();

    const QString oldPath = session->imagePath;
    // Changes go into a copy; *session keeps the row as it was read, for putting it back if the
    // rename fails.
    CaptureSession updated = *session;
    updated.imagePath = finalPath;
    updated.width = image.width();
    updated.height = image.height();
    updated.scale = scale;
    updated.updatedAt = Clock::shared().now();
    updated.ocrText.reset();
    // Without a new exported path the row keeps the one it had.
    if (exportedPath)
        updated.exportedPath = *exportedPath;
    try {
        store->updateSession(updated);
    } catch (const std::exception& e) {
        debugTrace(QStringLiteral("[Glintframe] history: session not updated: %1").arg(QString::fromUtf8(e.what())));
        return false; // the temporary file goes; the old file and row stay as they were
    }
    // rename() on the same folder replaces the old file of the same name in one step.
    if (::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        debugTrace(QStringLiteral("[Glintframe] history: edited image not moved into place"));
        try {
            // The row already names finalPath although the new bytes never got there. An exception
            // here is dropped because the answer is false either way.
            store->updateSession(*session);
        } catch (const std::exception&) {
        }
        return false;
    }
    // The direct rename() happened behind Qt's back, so the object must be told to leave the file
    // alone when it goes out of scope.
    temporary.setAutoRemove(false);
    // An edit can change the extension: "<id>.png" re-encoded as JPEG becomes "<id>.jpg", and the
    // old file is then left over and removed. With the same extension both paths are equal and the
    // rename has already replaced the old picture, so removing it would delete the new one.
    if (!oldPath.isEmpty() && QFileInfo(oldPath).absoluteFilePath() != QFileInfo(finalPath).absoluteFilePath() &&
        isInsideFolder(oldPath, folder))
        QFile::remove(oldPath);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(HistoryNotifications::historyDidChange));
    return true;
}

} // namespace CaptureHistoryRecorder
