/*
 * Recognises text in an image, either in fast mode on a pool thread or in accurate mode directly
 * on the calling thread.
 */
#include "history/VisionOCRService.h"

#include "platform/BackgroundThread.h"
#include "platform/TextRecognizer.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

namespace {
// Carries the result or the error message from the worker to the coroutine, which throws the error
// again after the await, where its caller can catch it.
struct Outcome {
    QString text;
    std::optional<QString> error;
};
} // namespace

QCoro::Task<QString> VisionOCRService::recognizeText(QImage image) {
    QFuture<Outcome> future = QtConcurrent::run(&BackgroundThread::pool(), [image = std::move(image)]() -> Outcome {
        try {
            return {TextRecognizer::recognize(image, TextRecognizer::Mode::fast), std::nullopt};
        } catch (const TextRecognitionError& e) {
            return {QString(), e.message()};
        }
    });
    const Outcome outcome = co_await future;
    if (outcome.error)
        throw TextRecognitionError(*outcome.error);
    co_return outcome.text;
}

QString VisionOCRService::recognizeTextAccurately(const QImage& image) {
    return TextRecognizer::recognize(image, TextRecognizer::Mode::accurate);
}
