#include "capture/CaptureDelivery.h"

#include "ai/actions/ActionStatusHUD.h"
#include "ai/chat/AIChatManager.h"
#include "app/Analytics.h"
#include "app/OnboardingProgress.h"
#include "capture/CaptureHistoryRecorder.h"
#include "capture/CaptureImageEncoding.h"
#include "capture/CaptureSaveLocationManager.h"
#include "capture/CaptureSoundManager.h"
#include "capture/ScreenshotFileNamePreferences.h"
#include "history/HistoryStore.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/TraceLog.h"

#include <QFile>
#include <QUrl>
#include <qcorofuture.h>

namespace {
const char* const saveFailedTitle = "Save";

void reportSaveFailure(const QString& reason) {
    debugTrace(QStringLiteral("[Glintframe] Failed to save screenshot: ") + reason);
    ActionStatusHUD::shared().show(HUDState::error(QString::fromLatin1(saveFailedTitle),
                                                   QStringLiteral("Screenshot not saved: ") + reason, false));
}
} // namespace

CaptureDelivery::CaptureDelivery() : track([](const QString& e, const QVariantMap& p) { Analytics::track(e, p); }) {}
CaptureDelivery::~CaptureDelivery() = default;

CaptureDelivery& CaptureDelivery::shared() {
    static CaptureDelivery* delivery = new CaptureDelivery; // lives for the whole run
    return *delivery;
}

const HistoryStore* CaptureDelivery::historyStore() {
    if (!historyTried_) {
        historyTried_ = true;
        try {
            history_ = std::make_unique<HistoryStore>();
        } catch (const std::exception& e) {
            debugTrace(QStringLiteral("[Glintframe] capture history unavailable: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return history_.get();
}

void CaptureDelivery::setHistoryStoreForTesting(std::unique_ptr<HistoryStore> store, bool available) {
    history_ = available ? std::move(store) : nullptr;
    historyTried_ = true;
}

QString CaptureDelivery::mimeType(ScreenshotOutputFormat format) {
    switch (format) {
    case ScreenshotOutputFormat::png:
        return QStringLiteral("image/png");
    case ScreenshotOutputFormat::jpeg:
        return QStringLiteral("image/jpeg");
    case ScreenshotOutputFormat::webp:
        return QStringLiteral("image/webp");
    case ScreenshotOutputFormat::heic:
        return QStringLiteral("image/heic");
    case ScreenshotOutputFormat::tiff:
        return QStringLiteral("image/tiff");
    }
    return {};
}

QString CaptureDelivery::fileExtension(ScreenshotOutputFormat format) {
    switch (format) {
    case ScreenshotOutputFormat::png:
        return QStringLiteral("png");
    case ScreenshotOutputFormat::jpeg:
        return QStringLiteral("jpg");
    case ScreenshotOutputFormat::webp:
        return QStringLiteral("webp");
    case ScreenshotOutputFormat::heic:
        return QStringLiteral("heic");
    case ScreenshotOutputFormat::tiff:
        return QStringLiteral("tiff");
    }
    return {};
}

ScreenshotOutputOptions CaptureDelivery::savedOutputOptions() {
    ScreenshotOutputOptions options = AppPreferences::screenshotOutputOptions();
    if (options.format == ScreenshotOutputFormat::png || options.format == ScreenshotOutputFormat::tiff)
        options.compression = ScreenshotCompression::none;
    return options;
}

bool CaptureDelivery::copyImageToPasteboard(const QImage& image, std::optional<ScreenshotOutputOptions> options,
                                            std::optional<QByteArray> bytes, double scale) {
    const ScreenshotOutputOptions opts = options.value_or(savedOutputOptions());
    if (!bytes)
        bytes = CaptureImageEncoding::encodeImage(image, opts, scale);
    if (!bytes)
        return false;
    QList<ClipboardEntry> entries{{mimeType(opts.format), *bytes}};
    if (opts.format != ScreenshotOutputFormat::png) {
        // Most Linux applications paste only PNG; it rides along as the second choice.
        const auto png = CaptureImageEncoding::encodeImage(image, {ScreenshotOutputFormat::png, ScreenshotCompression::none}, scale);
        if (png)
            entries.append({mimeType(ScreenshotOutputFormat::png), *png});
    }
    Clipboard::shared().setEntries(entries);
    return true;
}

QCoro::Task<bool> CaptureDelivery::shareToCloud(QImage, std::optional<ScreenshotOutputOptions>,
                                                std::optional<CloudShareVisibility>, double) {
    ActionStatusHUD::shared().show(
        HUDState::error(QStringLiteral("Share"), QStringLiteral("Sharing is not available in this version"), false));
    co_return false;
}

QCoro::Task<> CaptureDelivery::deliverCapture(QImage image, CaptureOutputMode mode, std::optional<QString> sessionID,
                                              double scale, QString captureType, CancellationToken token) {
    if (token.isCancelled())
        co_return;
    const ScreenshotOutputOptions options = savedOutputOptions();
    // Encoding a large capture takes tens of milliseconds: it runs on the pool while the UI stays live.
    auto encoding = CaptureImageEncoding::encodeImageAsync(image, options, scale);
    std::optional<QByteArray> bytes = co_await encoding;
    if (token.isCancelled())
        co_return;

    QVariantMap completed;
    completed.insert(QStringLiteral("capture_type"), captureType);
    completed.insert(QStringLiteral("capture_mode"), mode.analyticsName());
    track(QStringLiteral("capture completed"), completed);
    if (OnboardingProgress::recordMilestone(OnboardingMilestone::firstCapture)) {
        QVariantMap milestone;
        milestone.insert(QStringLiteral("milestone"), QStringLiteral("first_capture"));
        track(QStringLiteral("onboarding milestone reached"), milestone);
    }
    if (!bytes)
        debugTrace(QStringLiteral("[Glintframe] capture encoding failed mode=%1").arg(mode.description()));

    if (!sessionID)
        sessionID = CaptureHistoryRecorder::recordHistorySession(historyStore(), image, mode, bytes, scale);

    using K = CaptureOutputMode::Kind;
    switch (mode.kind) {
    case K::upload: {
        CaptureSoundManager::playCaptureSound();
        const bool shared = co_await shareToCloud(image, std::nullopt, mode.visibility, scale);
        Q_UNUSED(shared);
        co_return;
    }
    case K::ai: {
        CaptureSoundManager::playCaptureSound();
        if (!bytes) {
            ActionStatusHUD::shared().show(
                HUDState::error(mode.action.name, QStringLiteral("Capture encoding failed"), false));
            co_return;
        }
        if (runAIAction) {
            co_await runAIAction(image, *bytes, sessionID, mode.action, token);
        } else {
            ActionStatusHUD::shared().show(HUDState::error(
                mode.action.name, QStringLiteral("AI actions are not available in this version"), false));
        }
        co_return;
    }
    case K::chat:
        if (!bytes) {
            ActionStatusHUD::shared().show(
                HUDState::error(QStringLiteral("Chat"), QStringLiteral("Capture encoding failed"), false));
            co_return;
        }
        CaptureSoundManager::playCaptureSound();
        // The chat window takes the capture as its context once the chat subsystem defines it.
        AIChatManager::openChat(nullptr);
        co_return;
    case K::copy:
        if (!copyImageToPasteboard(image, options, bytes, scale)) {
            ActionStatusHUD::shared().show(
                HUDState::error(QStringLiteral("Copy"), QStringLiteral("Capture encoding failed"), false));
            co_return;
        }
        CaptureSoundManager::playCaptureSound();
        co_return;
    case K::save:
        co_await save(image, bytes, options, sessionID, scale);
        co_return;
    case K::edit:
        // The dispatch opens the editor itself; nothing is delivered for edit.
        co_return;
    }
}

QCoro::Task<> CaptureDelivery::save(QImage image, std::optional<QByteArray> bytes, ScreenshotOutputOptions options,
                                    std::optional<QString> sessionID, double scale) {
    if (!bytes) {
        reportSaveFailure(QStringLiteral("the image could not be encoded."));
        co_return;
    }
    const auto folder = CaptureSaveLocationManager::prepareSaveDirectory();
    if (!folder.path) {
        reportSaveFailure(folder.error);
        co_return;
    }
    QString error;
    auto file = ScreenshotFileNamePreferences::createUniqueFile(*folder.path, Clock::shared().now(),
                                                                fileExtension(options.format), &error);
    if (!file) {
        reportSaveFailure(error);
        co_return;
    }
    const QString path = file->fileName();
    const bool written = file->write(*bytes) == bytes->size() && file->flush();
    const QString writeError = file->errorString();
    file->close();
    if (!written || file->error() != QFileDevice::NoError) {
        // A half-written file would look like a saved screenshot; it goes.
        QFile::remove(path);
        reportSaveFailure(writeError);
        co_return;
    }
    copyImageToPasteboard(image, options, bytes, scale);
    if (sessionID) {
        if (const HistoryStore* store = historyStore()) {
            try {
                store->updateExportedPath(*sessionID, path);
            } catch (const std::exception& e) {
                debugTrace(QStringLiteral("[Glintframe] exported path not recorded: %1").arg(QString::fromUtf8(e.what())));
            }
        }
    }
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    hud.show(HUDState::saved(QStringLiteral("Screenshot saved"), QUrl::fromLocalFile(path)));
    hud.scheduleDismiss(2.5);
    CaptureSoundManager::playCaptureSound();
    co_return;
}
