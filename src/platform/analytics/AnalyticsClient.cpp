/*
 * Collects usage events in memory and posts them as JSON batches. capture adds an event to the
 * queue, and flush empties it when enough events wait or the timer fires, passing the batch to
 * HttpClient in a coroutine. setup has to come before capture, since earlier events are discarded.
 * Opting out stops both capture and flush.
 */
#include "platform/analytics/AnalyticsClient.h"

#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

AnalyticsClient& AnalyticsClient::shared() {
    // Never deleted, so the client and its timer are not torn down during static destruction, when
    // the application object may already be gone.
    static AnalyticsClient* client = new AnalyticsClient;
    return *client;
}

AnalyticsClient::AnalyticsClient(QObject* parent)
    : QObject(parent), sessionId_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    timer_ = new QTimer(this);
    timer_->setInterval(flushIntervalMs);
    connect(timer_, &QTimer::timeout, this, &AnalyticsClient::flush);
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::setup(const AnalyticsClientConfig& config) {
    config_ = config;
    setUp_ = true;
    if (!canSend())
        debugTrace(QStringLiteral("[Glintframe] analytics: no project key or ingestion address; nothing is sent"));
}

bool AnalyticsClient::canSend() const {
    return setUp_ && !config_.projectKey.isEmpty() && Endpoints::isAcceptable(config_.host);
}

void AnalyticsClient::optIn() { optedOut_ = false; }

// Events still waiting are discarded, and a later optIn does not bring them back. A batch already
// passed to HttpClient is not recalled.
void AnalyticsClient::optOut() {
    optedOut_ = true;
    queue_.clear();
    timer_->stop();
}

// The first call creates the id and writes it to the settings, so this const method can change
// stored data. A stored empty string counts as no id.
QString AnalyticsClient::distinctId() const {
    UserDefaults& store = UserDefaults::standard();
    const QString key = QString::fromLatin1(distinctIdKey);
    QString id = store.stringValue(key).value_or(QString());
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store.setValue(key, id);
    }
    return id;
}

void AnalyticsClient::capture(const QString& event, const QVariantMap& properties) {
    if (!setUp_ || optedOut_)
        return;
    // Emitted before the canSend check, so listeners also see events when no key or host is
    // configured.
    Q_EMIT eventCaptured(event, properties);
    if (!canSend())
        return;
    QVariantMap props = properties;
    // insert replaces an existing value, so a caller's property of the same name gives way to
    // these two ids.
    props.insert(QStringLiteral("distinct_id"), distinctId());
    props.insert(QStringLiteral("$session_id"), sessionId_);
    QVariantMap entry{{QStringLiteral("event"), event},
                      {QStringLiteral("properties"), props},
                      {QStringLiteral("timestamp"), Clock::shared().now().toString(Qt::ISODateWithMs)}};
    if (queue_.size() >= maxQueued)
        queue_.removeFirst();
    queue_.append(entry);
    // The 20th waiting event triggers a flush at once. Below that, the first event starts the
    // timer and later ones leave it running, so a steady trickle cannot keep postponing the send.
    if (queue_.size() >= flushAt)
        flush();
    else if (!timer_->isActive())
        timer_->start();
}

void AnalyticsClient::flush() {
    // The timer repeats by default; stopping it here leaves it idle until the next capture starts
    // it.
    timer_->stop();
    if (queue_.isEmpty() || !canSend() || optedOut_)
        return;
    QJsonArray batch;
    for (const QVariantMap& entry : std::as_const(queue_))
        batch.append(QJsonObject::fromVariantMap(entry));
    // Cleared before the answer is known: a refused or failed batch is traced, not queued again.
    queue_.clear();
    const QJsonObject body{{QStringLiteral("api_key"), config_.projectKey}, {QStringLiteral("batch"), batch}};
    HttpRequest request;
    request.method = "POST";
    QUrl url = config_.host;
    url.setPath(url.path() + QStringLiteral("/batch/"));
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeoutMs = 10'000;
    request.maxBodyBytes = 64 * 1024;
    // The request is a parameter rather than a capture, so it lives in the coroutine's own frame
    // after flush returns. Dropping the task does not cancel the send.
    auto send = [](HttpRequest request) -> QCoro::Task<> {
        try {
            const HttpResponse response = co_await HttpClient::shared().send(std::move(request));
            if (!response.isSuccess())
                debugTrace(QStringLiteral("[Glintframe] analytics: batch refused status=%1").arg(response.status));
        } catch (const UserFacingError&) {
            debugTrace(QStringLiteral("[Glintframe] analytics: batch not sent"));
        }
    };
    [[maybe_unused]] QCoro::Task<> task = send(std::move(request));
}
