#pragma once

#include "capture/CaptureOutputMode.h"
#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HistoryStore;

// The output step of a finished capture: reports it, encodes it off the UI thread, records it in the
// history and then copies, saves, shares or hands it on. Every await is followed by a cancellation
// check; a cancelled delivery ends without a HUD state, event, record or window.
class CaptureDelivery {
public:
    CaptureDelivery();
    ~CaptureDelivery();
    static CaptureDelivery& shared();

    // The history of the capture flow, opened at its default place on first use. Tests give their own
    // (nullptr: no history).
    const HistoryStore* historyStore();
    void setHistoryStoreForTesting(std::unique_ptr<HistoryStore> store, bool available = true);

    // Where usage events go (Analytics::track by default).
    std::function<void(const QString& event, const QVariantMap& properties)> track;
    // The AI action and its answer; until that runs here the HUD says it is not available.
    std::function<QCoro::Task<>(QImage image, QByteArray bytes, std::optional<QString> sessionID, AIAction action,
                                CancellationToken token)>
        runAIAction;

    // captureType names the kind of capture in "capture completed": "region", "window", "area",
    // "full_screen", "intelligent".
    QCoro::Task<> deliverCapture(QImage image, CaptureOutputMode mode, std::optional<QString> sessionID, double scale,
                                 QString captureType, CancellationToken token);

    // The image on the clipboard in the options' format (none: the saved ones), plus PNG for other
    // formats so that every application can paste it. Bytes, when given, are those of the options.
    // Answers false and leaves the clipboard alone when encoding fails.
    static bool copyImageToPasteboard(const QImage& image, std::optional<ScreenshotOutputOptions> options,
                                      std::optional<QByteArray> bytes, double scale);
    // The MIME type of a format on the clipboard.
    static QString mimeType(ScreenshotOutputFormat format);
    // "png", "jpg", "webp", "heic", "tiff".
    static QString fileExtension(ScreenshotOutputFormat format);
    // The saved options, compression dropped for png and tiff.
    static ScreenshotOutputOptions savedOutputOptions();

    // The share link of a capture; the cloud client is not part of this build, so the HUD says so.
    QCoro::Task<bool> shareToCloud(QImage image, std::optional<ScreenshotOutputOptions> options,
                                   std::optional<CloudShareVisibility> visibility, double scale);

private:
    QCoro::Task<> save(QImage image, std::optional<QByteArray> bytes, ScreenshotOutputOptions options,
                       std::optional<QString> sessionID, double scale);

    std::unique_ptr<HistoryStore> history_;
    bool historyTried_ = false;
};
