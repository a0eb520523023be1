/*
 * Queues finished spans and cuts them from the front into batches. The timer, a full batch and
 * forceFlush all lead to exportBatch, which starts a coroutine and does not wait for it, so
 * several exports can be under way together.
 */
#include "platform/analytics/BatchSpanProcessor.h"

#include <QTimer>

BatchSpanProcessor::BatchSpanProcessor(std::unique_ptr<OtlpExporter> exporter, Limits limits, QObject* parent)
    : QObject(parent), exporter_(std::move(exporter)), limits_(limits) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(limits_.scheduleDelayMs);
    connect(timer_, &QTimer::timeout, this, &BatchSpanProcessor::exportBatch);
}

BatchSpanProcessor::~BatchSpanProcessor() = default;

void BatchSpanProcessor::onEnd(const OtlpSpan& span) {
    if (queue_.size() >= limits_.maxQueueSize) {
        ++dropped_;
        return;
    }
    queue_.append(span);
    if (queue_.size() >= limits_.maxExportBatchSize)
        exportBatch();
    else if (!timer_->isActive())
        timer_->start();
}

void BatchSpanProcessor::forceFlush() {
    // Ends only because each pass removes spans, so maxExportBatchSize must be above zero. With a
    // limit of 32, 70 spans leave as 32, 32 and 6.
    while (!queue_.isEmpty())
        exportBatch();
}

void BatchSpanProcessor::exportBatch() {
    timer_->stop();
    if (queue_.isEmpty())
        return;
    const qsizetype n = std::min<qsizetype>(queue_.size(), limits_.maxExportBatchSize);
    QList<OtlpSpan> batch = queue_.mid(0, n);
    queue_.remove(0, n);
    // The stored exporter only supplies the configuration here; its timeout is replaced by the
    // processor's own limit.
    OtlpExporter::Config config = exporter_->config();
    config.timeoutMs = limits_.exportTimeoutMs;
    // The exporter keeps no state between exports; a copy carries this batch so the processor may go.
    auto exporter = std::make_shared<OtlpExporter>(config);
    // The parameters keep the exporter and the batch alive in the coroutine until the export
    // finishes.
    auto run = [](std::shared_ptr<OtlpExporter> exporter, QList<OtlpSpan> batch) -> QCoro::Task<> {
        co_await exporter->exportSpans(std::move(batch));
    };
    [[maybe_unused]] QCoro::Task<> task = run(exporter, std::move(batch));
    // What did not fit into this batch waits for another schedule delay.
    if (!queue_.isEmpty())
        timer_->start();
}
