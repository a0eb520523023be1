#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QTimer;

struct AnalyticsClientConfig {
    QString projectKey;
    QUrl host;
    bool captureCrashes = true;
};

// A small usage-event client: events are queued and sent in batches as JSON to the ingestion host
// ("<host>/batch/"). It sends nothing while opted out, before set-up, or when the project key or the
// host is empty. The distinct id of this installation is kept in the settings store; the session id
// is new for every run. Main thread only.
class AnalyticsClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* distinctIdKey = "analytics_distinct_id";
    static constexpr int flushIntervalMs = 5000;
    static constexpr int flushAt = 20;
    static constexpr int maxQueued = 1000;

    static AnalyticsClient& shared();
    explicit AnalyticsClient(QObject* parent = nullptr);
    ~AnalyticsClient() override;

    void setup(const AnalyticsClientConfig& config);
    bool isSetUp() const { return setUp_; }
    const AnalyticsClientConfig& config() const { return config_; }
    // Whether set-up was given a key and host to send to.
    bool canSend() const;

    void optIn();
    void optOut();
    bool isOptedOut() const { return optedOut_; }

    void capture(const QString& event, const QVariantMap& properties = {});
    QString distinctId() const;
    QString sessionId() const { return sessionId_; }

    // Sends what is queued now.
    void flush();
    int queuedCount() const { return int(queue_.size()); }

Q_SIGNALS:
    // Every captured event as it was queued (after opt-out and set-up checks).
    void eventCaptured(const QString& event, const QVariantMap& properties);

private:
    AnalyticsClientConfig config_;
    bool setUp_ = false;
    bool optedOut_ = false;
    QString sessionId_;
    QList<QVariantMap> queue_;
    QTimer* timer_ = nullptr;
};
