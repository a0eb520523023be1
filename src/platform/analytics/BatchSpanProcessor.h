#pragma once

#include "platform/analytics/OtlpExporter.h"

#include <QList>
#include <QObject>
#include <memory>

class QTimer;

// Collects finished spans and hands them to the exporter in batches: after a schedule delay, or at
// once when a full batch is waiting. When the queue is full new spans are dropped. Main thread only.
class BatchSpanProcessor : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int scheduleDelayMs = 1000;
        int exportTimeoutMs = 10'000;
        int maxQueueSize = 2048;
        int maxExportBatchSize = 32;
    };

    BatchSpanProcessor(std::unique_ptr<OtlpExporter> exporter, Limits limits, QObject* parent = nullptr);
    ~BatchSpanProcessor() override;

    void onEnd(const OtlpSpan& span);
    // Exports everything queued now.
    void forceFlush();
    int queuedCount() const { return int(queue_.size()); }
    int droppedCount() const { return dropped_; }
    const Limits& limits() const { return limits_; }
    OtlpExporter& exporter() { return *exporter_; }

private:
    void exportBatch();

    std::unique_ptr<OtlpExporter> exporter_;
    Limits limits_;
    QList<OtlpSpan> queue_;
    QTimer* timer_ = nullptr;
    int dropped_ = 0;
};
