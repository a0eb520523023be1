/*
 * Finds stored captures that have no text yet, recognises the text in their images and writes it
 * back, one pass at a time on a background thread. A pass is asked for by start(), by a history
 * change after it, or by the history opening late, and a request made during a pass leads to one
 * more when it ends. Each pass works on its own copies of the store and the reader, so it can
 * outlast the indexer. Images that cannot be decoded are remembered between passes and tried again
 * after growing pauses.
 */
#include "history/HistoryOCRIndexer.h"

#include "history/VisionOCRService.h"
#include "platform/BackgroundThread.h"
#include "platform/Clock.h"
#include "platform/ImageCodec.h"
#include "platform/NotificationCenter.h"
#include "platform/TextRecognitionWorker.h"
#include "platform/TraceLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

namespace {
constexpr int kBatchSize = 8;

void onMainThread(std::function<void()> body) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(body), Qt::QueuedConnection);
}

// The passes' own thread: it runs at a lower priority for good, so it must not be a shared pool's.
QThreadPool& passThreads() {
    // Never deleted, so program exit does not wait here for a running pass. With one thread, the
    // passes of several indexers run one after another.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("HistoryOCRIndexer"));
        return p;
    }();
    return *pool;
}
} // namespace

// ---- undecodable captures ----

QString HistoryUndecodableCaptures::signature(const QString& file) {
    // Size and modification time stand in for the content: a file of 2048 bytes gives
    // "path|2048|milliseconds", and rewriting it changes the result.
    const QFileInfo info(file);
    return file + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

bool HistoryUndecodableCaptures::shouldSkip(const QString& sessionID, const QString& file) const {
    QMutexLocker lock(&mutex_);
    const auto it = entries_.constFind(sessionID);
    if (it == entries_.constEnd())
        return false;
    // A changed file is tried at once, even inside its pause. The entry stays after the pause runs
    // out, so that another failure can lengthen it.
    return it->fileSignature == signature(file) && Clock::shared().monotonicMs() < it->retryAtMs;
}

void HistoryUndecodableCaptures::markUndecodable(const QString& sessionID, const QString& file) {
    QMutexLocker lock(&mutex_);
    Entry& entry = entries_[sessionID];
    const QString now = signature(file);
    // Compared before the stored signature is overwritten below. The same file failing three times
    // waits kFirstRetryMs, then 4 and 16 times that, up to kLongestRetryMs; a changed file starts
    // over.
    entry.pauseMs = (entry.pauseMs == 0 || entry.fileSignature != now) ? kFirstRetryMs
                                                                       : std::min(entry.pauseMs * 4, kLongestRetryMs);
    entry.fileSignature = now;
    entry.retryAtMs = Clock::shared().monotonicMs() + entry.pauseMs;
}

void HistoryUndecodableCaptures::forget(const QString& sessionID) {
    QMutexLocker lock(&mutex_);
    entries_.remove(sessionID);
}

int HistoryUndecodableCaptures::count() const {
    QMutexLocker lock(&mutex_);
    return int(entries_.size());
}

// ---- indexer ----

HistoryOCRIndexer::HistoryOCRIndexer(HistoryService& history, Recognize recognize, Decode decode, QObject* parent)
    : HistoryOCRIndexer(std::nullopt, std::move(recognize), std::move(decode), parent) {
    // The delegated constructor got no fixed store, so currentStore() asks the history anew for
    // each pass.
    history_ = &history;
    // A history that opens late (at launch, or after a failed open is retried) starts the passes then.
    connect(&history, &HistoryService::opened, this, [this] {
        if (started_)
            schedulePass();
    });
}

HistoryOCRIndexer::HistoryOCRIndexer(std::optional<HistoryStore> store, Recognize recognize, Decode decode,
                                     QObject* parent)
    : QObject(parent), store_(std::move(store)), recognizeInWorker_(!recognize) {
    reader_.recognize = recognize ? std::move(recognize) : [](const QImage& image) {
        return VisionOCRService::recognizeTextAccurately(image);
    };
    reader_.decode = decode ? std::move(decode)
                            : [](const QString& path, QString* error) { return ImageCodec::decodeFile(path, error); };
}

HistoryOCRIndexer::~HistoryOCRIndexer() {
    // Only signals the pass and does not wait for it. The pass shares ownership of the flag, so it
    // can still read it after this object is gone.
    if (cancelled_)
        *cancelled_ = true;
}

void HistoryOCRIndexer::start() {
    if (started_)
        return;
    started_ = true;
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(HistoryNotifications::historyDidChange), this,
                                                    [this](const Notification&) { schedulePass(); });
    schedulePass();
}

std::optional<HistoryStore> HistoryOCRIndexer::currentStore() const {
    if (store_)
        return store_;
    if (history_) {
        if (const std::shared_ptr<const HistoryStore> store = history_->store())
            return *store;
    }
    return std::nullopt;
}

void HistoryOCRIndexer::schedulePass() {
    const std::optional<HistoryStore> store = currentStore();
    if (!store)
        return;
    // However many requests arrive during a pass, they add up to one further pass.
    if (running_) {
        needsAnotherPass_ = true;
        return;
    }
    needsAnotherPass_ = false;
    running_ = true;
    // A fresh flag for each pass, shared with the lambda below.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<HistoryOCRIndexer> weak(this);
    passThreads().start(
        [store = *store, reader = reader_, cancelled = cancelled_, weak, inWorker = recognizeInWorker_]() mutable {
            BackgroundThread::lowerCurrentThreadPriority();
            // The pass's own child reads its captures and ends with it, taking the engines' memory along.
            std::optional<TextRecognitionWorker> worker;
            if (inWorker) {
                worker.emplace();
                // Refers to the local worker, so the reader must not recognise anything after the
                // reset below.
                reader.recognize = [&worker](const QImage& image) { return worker->recognize(image); };
            }
            indexPendingSessions(store, reader, *cancelled);
            worker.reset();
            onMainThread([weak] {
                if (weak)
                    weak->passEnded();
            });
        });
}

void HistoryOCRIndexer::passEnded() {
    // Cleared first, because schedulePass() would otherwise only note the request again and start
    // nothing.
    running_ = false;
    Q_EMIT passFinished();
    if (needsAnotherPass_)
        schedulePass();
}

std::optional<QString> HistoryOCRIndexer::imageFile(const CaptureSession& session) {
    if (!session.imagePath.isEmpty() && QFileInfo::exists(session.imagePath))
        return session.imagePath;
    if (session.exportedPath && QFileInfo::exists(*session.exportedPath))
        return *session.exportedPath;
    return std::nullopt;
}

// No value means the image could not be decoded, and the caller pauses it. An empty string is a
// result to store: there is no file, or recognition threw.
std::optional<QString> HistoryOCRIndexer::recognizedText(const CaptureSession& session, const Reader& reader) {
    const std::optional<QString> file = imageFile(session);
    if (!file)
        return QString();
    QString error;
    QImage image = reader.decode(*file, &error);
    if (image.isNull()) {
        debugTrace(QStringLiteral("[Glintframe] Text indexing skipped a capture: %1").arg(error));
        return std::nullopt;
    }
    std::optional<QString> text;
    try {
        text = reader.recognize(image);
    } catch (const std::exception&) {
        text = QString();
    }
    // A photo-sized capture is freed here next: its pages go back in steps, so that the UI thread's own
    // memory calls never wait for the whole of it.
    BackgroundThread::returnPagesOf(image);
    return text;
}

void HistoryOCRIndexer::indexPendingSessions(const HistoryStore& store, const Reader& reader,
                                             const std::atomic<bool>& cancelled) {
    // Captures not to read again in this pass: writes that failed, undecodable images in their pause.
    QSet<QString> skipped;
    while (!cancelled) {
        QList<CaptureSession> batch;
        try {
            // Skipped captures still lack text and can be returned again, so the limit grows with
            // them: with 3 skipped it asks for 11, leaving room for 8 others.
            batch = store.sessionsWithoutText(int(skipped.size()) + kBatchSize);
        } catch (const std::exception&) {
            return;
        }
        batch.removeIf([&](const CaptureSession& s) { return skipped.contains(s.id); });
        if (batch.isEmpty())
            return;
        for (const CaptureSession& session : batch) {
            // Checked between captures, so one already being recognised is still finished and
            // stored.
            if (cancelled)
                return;
            const std::optional<QString> file = imageFile(session);
            if (file && reader.undecodable->shouldSkip(session.id, *file)) {
                skipped.insert(session.id);
                continue;
            }
            const std::optional<QString> text = recognizedText(session, reader);
            if (!text) {
                reader.undecodable->markUndecodable(session.id, file.value_or(QString()));
                skipped.insert(session.id);
                continue;
            }
            reader.undecodable->forget(session.id);
            try {
                store.updateOCRText(*text, session.id);
                onMainThread([] { HistoryStore::notifySearchIndexDidChange(); });
            } catch (const std::exception&) {
                // A failed write sets no pause: the capture is left out of this pass only, and a
                // later one recognises it again.
                skipped.insert(session.id);
            }
        }
    }
}
