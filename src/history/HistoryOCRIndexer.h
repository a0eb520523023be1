#pragma once

#include "history/HistoryService.h"
#include "history/HistoryStore.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Captures whose image file exists but cannot be decoded. They stay without text (a decoder added
// later, or a file that is still being written, may read them), but are tried again only after a
// growing pause or once their file changed, never at every history change. Thread-safe.
class HistoryUndecodableCaptures {
public:
    // First pause 1 minute, four times longer after each failure, at most a day.
    static constexpr qint64 kFirstRetryMs = 60 * 1000;
    static constexpr qint64 kLongestRetryMs = 24 * 60 * 60 * 1000;

    // Whether the capture, whose image is `file`, is still in its pause.
    bool shouldSkip(const QString& sessionID, const QString& file) const;
    void markUndecodable(const QString& sessionID, const QString& file);
    void forget(const QString& sessionID);
    int count() const;

private:
    struct Entry {
        QString fileSignature;
        qint64 retryAtMs = 0;
        qint64 pauseMs = 0;
    };
    static QString signature(const QString& file);
    mutable QMutex mutex_;
    QHash<QString, Entry> entries_;
};

// Reads the text of every stored capture once, in the background, so that history search finds the
// words in screenshots. One pass runs at a time; history changes during a pass ask for exactly one
// more pass. Main-thread object; the passes run on the thread pool at low priority.
class HistoryOCRIndexer : public QObject {
    Q_OBJECT
public:
    // Recognises one image; may throw (a failure stores the empty text).
    using Recognize = std::function<QString(const QImage&)>;
    // Decodes one image file; a null image (with the reason in error) when it cannot.
    using Decode = std::function<QImage(const QString& path, QString* error)>;

    struct Reader {
        Recognize recognize;
        Decode decode;
        std::shared_ptr<HistoryUndecodableCaptures> undecodable = std::make_shared<HistoryUndecodableCaptures>();
    };

    // The program's indexer, on the program's history: its passes start once the history is open.
    explicit HistoryOCRIndexer(HistoryService& history, Recognize recognize = {}, Decode decode = {},
                               QObject* parent = nullptr);
    // Without a store the indexer never runs a pass. Without recognize the accurate recogniser reads
    // each pass's captures in a child process (TextRecognitionWorker); without decode the image codec.
    explicit HistoryOCRIndexer(std::optional<HistoryStore> store, Recognize recognize = {}, Decode decode = {},
                               QObject* parent = nullptr);
    ~HistoryOCRIndexer() override;

    // Observes history changes and runs the first pass; later calls do nothing.
    void start();
    void schedulePass();
    bool isPassRunning() const { return running_; }
    const HistoryUndecodableCaptures& undecodableCaptures() const { return *reader_.undecodable; }

    // The image file of a capture: its cached image, else its exported file; nothing when neither exists.
    static std::optional<QString> imageFile(const CaptureSession& session);
    // The text of one capture: "" when it has no image file or recognition fails; nothing when the
    // file exists but cannot be decoded (the capture stays pending, see HistoryUndecodableCaptures).
    static std::optional<QString> recognizedText(const CaptureSession& session, const Reader& reader);
    // One pass: batches of at most 8 pending captures, until none is left or cancelled is set.
    static void indexPendingSessions(const HistoryStore& store, const Reader& reader,
                                     const std::atomic<bool>& cancelled);

Q_SIGNALS:
    // A pass ended (on the main thread).
    void passFinished();

private:
    void passEnded();
    std::optional<HistoryStore> currentStore() const;

    std::optional<HistoryStore> store_;
    QPointer<HistoryService> history_;
    Reader reader_;
    bool recognizeInWorker_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    bool running_ = false;
    bool needsAnotherPass_ = false;
    bool started_ = false;
};
