#pragma once

#include "history/HistoryStore.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

// The program's one history, shared by every room: app creates it at launch, opens it on a worker and
// hands the same service to capture delivery, the text indexer, the editor, the chat, intelligent
// capture, the Library and Settings. Holders ask store() each time they need the history. An open that
// failed is tried again by the next openNow()/openInBackground() (a capture, the Library's Try Again);
// the store an open gives stays for the rest of the run, so a retry reaches every holder at once.
class HistoryService : public QObject {
    Q_OBJECT
public:
    // Opens the store; throws (HistoryStoreError) when it cannot.
    using Opener = std::function<HistoryStore()>;

    // The default history files ($XDG_DATA_HOME/Glintframe), or what opener opens.
    explicit HistoryService(Opener opener = {}, QObject* parent = nullptr);
    // A service over a database file of its own (images beside it); opened on first use.
    static std::unique_ptr<HistoryService> atPath(const QString& databasePath);
    ~HistoryService() override;

    // The open store, or nullptr while the history is not open (being opened, or the last open failed).
    // Any thread. A store once given stays valid for the life of the service.
    std::shared_ptr<const HistoryStore> store() const;
    bool isOpen() const { return store() != nullptr; }
    // Why the last open failed, in words for the user; empty when none failed since the last success.
    QString lastError() const;

    // Opens on the calling thread unless the history is open; never call it on the UI thread (a database
    // locked by another program makes the caller wait). Callers on several threads share one attempt at
    // a time. Returns the store, or nullptr with lastError() set.
    std::shared_ptr<const HistoryStore> openNow();
    // openNow() as a function for work on other threads that may outlive the service (at exit, or a
    // test's own service): it holds what the open needs, not the service. Answers the store, or none
    // with the reason in words.
    struct Opened {
        std::shared_ptr<const HistoryStore> store;
        QString error;
    };
    std::function<Opened()> opening() const;
    // openNow() on the thread pool unless the history is open or an open is under way.
    void openInBackground();

    // Work that grows with the history (clearing it, removing old images) never runs on the UI thread:
    // these run on the history's own worker, one at a time in the order asked, opening the history
    // first when it is not open. Each answers why it failed, in words, or an empty text once done;
    // watch it with whenFinished (platform/FutureWatch.h) to act on the main thread.
    QFuture<QString> clearAll(const QDateTime& createdAtOrBefore) const;
    QFuture<QString> applyImageRetention(const QDateTime& now, HistoryRetention retention) const;

Q_SIGNALS:
    // The history became available (once per run; on the main thread).
    void opened();
    // An open failed (on the main thread), with lastError()'s text.
    void openFailed(const QString& message);

private:
    // Shared with the opens running on the pool, which may outlive the service at exit.
    struct State {
        Opener opener;
        mutable std::mutex mutex; // guards store, lastError and opening
        std::mutex openMutex;     // one open at a time
        std::shared_ptr<const HistoryStore> store;
        QString lastError;
        bool opening = false;
    };
    QFuture<QString> inBackground(std::function<void(const HistoryStore&)> work) const;
    static std::shared_ptr<const HistoryStore> openWith(const std::shared_ptr<State>& state,
                                                        QPointer<HistoryService> service);

    std::shared_ptr<State> state_;
};
