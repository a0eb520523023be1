#pragma once

#include "history/HistoryStore.h"

#include <QImage>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Reads the text of every stored capture once, in the background, so that history search finds the
// words in screenshots. One pass runs at a time; history changes during a pass ask for exactly one
// more pass. Main-thread object; the passes run on the thread pool at low priority.
class HistoryOCRIndexer : public QObject {
    Q_OBJECT
public:
    // Recognises one image; may throw (a failure stores the empty text).
    using Recognize = std::function<QString(const QImage&)>;

    // The program's indexer, on the default history files; made on first use.
    static HistoryOCRIndexer& shared();

    // Without a store the indexer never runs a pass. Without recognize the accurate recogniser is used.
    explicit HistoryOCRIndexer(std::optional<HistoryStore> store, Recognize recognize = {}, QObject* parent = nullptr);
    ~HistoryOCRIndexer() override;

    // Observes history changes and runs the first pass; later calls do nothing.
    void start();
    void schedulePass();
    bool isPassRunning() const { return running_; }

    // The text of one capture from its cached image, else its exported file: "" when neither file
    // exists or recognition fails; nothing when the file exists but cannot be decoded (the capture
    // stays pending and is tried again in a later pass).
    static std::optional<QString> recognizedText(const CaptureSession& session, const Recognize& recognize);
    // One pass: batches of at most 8 pending captures, until none is left or cancelled is set.
    static void indexPendingSessions(const HistoryStore& store, const Recognize& recognize,
                                     const std::atomic<bool>& cancelled);

Q_SIGNALS:
    // A pass ended (on the main thread).
    void passFinished();

private:
    void passEnded();

    std::optional<HistoryStore> store_;
    Recognize recognize_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    bool running_ = false;
    bool needsAnotherPass_ = false;
    bool started_ = false;
};
