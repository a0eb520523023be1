#include "history/HistoryOCRIndexer.h"

#include "history/VisionOCRService.h"
#include "platform/ImageCodec.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>

namespace {
constexpr int kBatchSize = 8;

std::optional<HistoryStore> openDefaultStore() {
    try {
        return HistoryStore();
    } catch (const std::exception& e) {
        debugTrace(QStringLiteral("[Glintframe] Text indexing is off: %1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

void onMainThread(std::function<void()> body) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(body), Qt::QueuedConnection);
}
} // namespace

HistoryOCRIndexer& HistoryOCRIndexer::shared() {
    // Lives for the whole process.
    static HistoryOCRIndexer* indexer = new HistoryOCRIndexer(openDefaultStore());
    return *indexer;
}

HistoryOCRIndexer::HistoryOCRIndexer(std::optional<HistoryStore> store, Recognize recognize, QObject* parent)
    : QObject(parent), store_(std::move(store)), recognize_(std::move(recognize)) {
    if (!recognize_)
        recognize_ = [](const QImage& image) { return VisionOCRService::recognizeTextAccurately(image); };
}

HistoryOCRIndexer::~HistoryOCRIndexer() {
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

void HistoryOCRIndexer::schedulePass() {
    if (!store_)
        return;
    if (running_) {
        needsAnotherPass_ = true;
        return;
    }
    needsAnotherPass_ = false;
    running_ = true;
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<HistoryOCRIndexer> weak(this);
    QThreadPool::globalInstance()->start(
        [store = *store_, recognize = recognize_, cancelled = cancelled_, weak]() {
            QThread* thread = QThread::currentThread();
            const QThread::Priority priority = thread->priority();
            thread->setPriority(QThread::LowPriority);
            indexPendingSessions(store, recognize, *cancelled);
            thread->setPriority(priority == QThread::InheritPriority ? QThread::NormalPriority : priority);
            onMainThread([weak] {
                if (weak)
                    weak->passEnded();
            });
        });
}

void HistoryOCRIndexer::passEnded() {
    running_ = false;
    Q_EMIT passFinished();
    if (needsAnotherPass_)
        schedulePass();
}

std::optional<QString> HistoryOCRIndexer::recognizedText(const CaptureSession& session, const Recognize& recognize) {
    QString file;
    if (QFileInfo::exists(session.imagePath))
        file = session.imagePath;
    else if (session.exportedPath && QFileInfo::exists(*session.exportedPath))
        file = *session.exportedPath;
    if (file.isEmpty())
        return QString();
    QString error;
    const QImage image = ImageCodec::decodeFile(file, &error);
    if (image.isNull()) {
        debugTrace(QStringLiteral("[Glintframe] Text indexing skipped a capture: %1").arg(error));
        return std::nullopt;
    }
    try {
        return recognize(image);
    } catch (const std::exception&) {
        return QString();
    }
}

void HistoryOCRIndexer::indexPendingSessions(const HistoryStore& store, const Recognize& recognize,
                                             const std::atomic<bool>& cancelled) {
    QSet<QString> failed;
    while (!cancelled) {
        QList<CaptureSession> batch;
        try {
            batch = store.sessionsWithoutText(int(failed.size()) + kBatchSize);
        } catch (const std::exception&) {
            return;
        }
        batch.removeIf([&](const CaptureSession& s) { return failed.contains(s.id); });
        if (batch.isEmpty())
            return;
        for (const CaptureSession& session : batch) {
            if (cancelled)
                return;
            const std::optional<QString> text = recognizedText(session, recognize);
            if (!text) {
                failed.insert(session.id);
                continue;
            }
            try {
                store.updateOCRText(*text, session.id);
                onMainThread([] { HistoryStore::notifySearchIndexDidChange(); });
            } catch (const std::exception&) {
                failed.insert(session.id);
            }
        }
    }
}
