/*
 * Takes a finished capture to where its mode sends it: the cloud, an AI action, the chat, the
 * clipboard or a file. deliverCapture() encodes the image, reports analytics and records a history
 * session if none was passed in, and only then branches on the mode. The branches rely on
 * shareToCloud(), copyImageToPasteboard() and save(), which also copies what it saved. The
 * cancellation token is checked again after the waits for encoding, history and upload, and a
 * cancelled delivery ends without a message. The history store is opened on first use and kept for
 * later captures.
 */
#include "capture/CaptureDelivery.h"

#include "ai/actions/ActionStatusHUD.h"
#include "ai/chat/AIChatManager.h"
#include "app/Analytics.h"
#include "app/OnboardingProgress.h"
#include "app/WebLinks.h"
#include "capture/CaptureHistoryRecorder.h"
#include "capture/CaptureImageEncoding.h"
#include "capture/CaptureSaveLocationManager.h"
#include "capture/CaptureSoundManager.h"
#include "capture/ScreenshotFileNamePreferences.h"
#include "cloud/APIClient.h"
#include "cloud/CloudAuthManager.h"
#include "history/HistoryStore.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QUrl>
#include <qcorofuture.h>

namespace {
const char* const saveFailedTitle = "Save";

// Puts the reason both in the trace and in front of the user, so callers of save() need not report
// a failure again.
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

// Opens the store on the first call only. A failed attempt is remembered too, so later calls
// return null at once instead of trying again, and captures go on without history.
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

// Marking the store as tried keeps historyStore() from opening the real one. With available false
// the given store is dropped, and the object behaves as if opening had failed.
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
    // Reached only by a value outside the cases above. Without a default label the compiler can
    // warn when a new format lacks its case.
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

// PNG and TIFF carry no compression choice here, so whatever level is stored in the preferences is
// overridden for them.
ScreenshotOutputOptions CaptureDelivery::savedOutputOptions() {
    ScreenshotOutputOptions options = AppPreferences::screenshotOutputOptions();
    if (options.format == ScreenshotOutputFormat::png || options.format == ScreenshotOutputFormat::tiff)
        options.compression = ScreenshotCompression::none;
    return options;
}

// When bytes are passed in they must already be in the format that options names, since that
// format alone decides the MIME type they are offered under. The result is false only when the
// main encoding is missing; the clipboard is then left as it was.
bool CaptureDelivery::copyImageToPasteboard(const QImage& image, std::optional<ScreenshotOutputOptions> options,
                                            std::optional<QByteArray> bytes, double scale,
                                            std::optional<QByteArray> pngCompanion) {
    const ScreenshotOutputOptions opts = options.value_or(savedOutputOptions());
    if (!bytes)
        bytes = CaptureImageEncoding::encodeImage(image, opts, scale);
    if (!bytes)
        return false;
    QList<ClipboardEntry> entries{{mimeType(opts.format), *bytes}};
    if (opts.format != ScreenshotOutputFormat::png) {
        // Most Linux applications paste only PNG; it rides along as the second choice.
        const auto png = pngCompanion ? pngCompanion
                                      : CaptureImageEncoding::encodeImage(
                                            image, {ScreenshotOutputFormat::png, ScreenshotCompression::none}, scale);
        // A companion that could not be encoded is left out, and the copy still succeeds with the
        // main format alone.
        if (png)
            entries.append({mimeType(ScreenshotOutputFormat::png), *png});
    }
    Clipboard::shared().setEntries(entries);
    return true;
}

// Encodes the image to fit the upload limits, uploads it and puts the resulting link on the
// clipboard. The arguments are taken by value because the coroutine outlives the caller's
// expression while it waits. The answer is true only once the link has been copied; failures are
// shown here, so the caller need not report them.
QCoro::Task<bool> CaptureDelivery::shareToCloud(QImage image, std::optional<ScreenshotOutputOptions> options,
                                                std::optional<CloudShareVisibility> visibility, double scale,
                                                CancellationToken token) {
    const QString actionName = QStringLiteral("Share");
    const CloudShareVisibility chosen = visibility.value_or(AppPreferences::cloudShareVisibility());
    UserDefaults& defaults = UserDefaults::standard();
    const QString promptedKey = QString::fromLatin1(cloudShareVisibilityPromptedKey);
    // The first public link comes with a longer word on who can open it.
    const bool explain = chosen == CloudShareVisibility::publicLink && !defaults.boolValue(promptedKey);
    // Records whether the caller named a visibility, even if it equals the preference; the
    // analytics event below carries it.
    const bool visibilityOverride = visibility.has_value();
    const ScreenshotOutputOptions requested = options.value_or(savedOutputOptions());
    ActionStatusHUD& hud = ActionStatusHUD::shared();

    auto encoding = CaptureImageEncoding::encodeImageWithinLimitAsync(image, requested, shareTargetBytes,
                                                                      shareMaximumBytes, scale, token);
    const CaptureImageEncoding::LimitedEncoding limited = co_await encoding;
    if (token.isCancelled())
        co_return false;
    if (!limited.encoded) {
        hud.show(HUDState::error(actionName, CaptureImageEncoding::userMessage(limited.failure), false));
        co_return false;
    }
    const QByteArray bytes = limited.encoded->bytes;
    // The encoder reports the options it really used, so the file name, MIME type and upload
    // follow those and not the requested format.
    const ScreenshotOutputFormat format = limited.encoded->options.format;
    const QString name = ScreenshotFileNamePreferences::fileName(Clock::shared().now(), fileExtension(format));
    const QString contentType = mimeType(format);
    hud.show(HUDState::uploading(actionName));

    std::optional<QString> failure;
    std::optional<CloudScreenshotUploadResponse> uploaded;
    const std::optional<QString> sessionToken = CloudAuthManager::sessionToken();
    // Without a session nothing is sent. The 401 error is built only for its message and joins the
    // same failure path as a refused upload.
    if (!sessionToken) {
        failure = APIClientResponseError(401, QStringLiteral("Sign in to share screenshots")).message();
    } else {
        const QString visibilityText = rawValue(chosen);
        try {
            const APIClient client(sessionToken);
            auto upload =
                client.uploadScreenshot(bytes, name, contentType, image.width(), image.height(), visibilityText, token);
            uploaded = co_await upload;
        } catch (const UserFacingError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // The upload may have finished by now, but a cancelled share leaves the clipboard alone and
    // shows no result.
    if (token.isCancelled())
        co_return false;

    QUrl link;
    QString message;
    if (uploaded) {
        if (chosen == CloudShareVisibility::publicLink) {
            // Strict parsing yields an invalid address for malformed text instead of repairing it,
            // so a damaged link is turned down below and not copied in altered form.
            const QUrl shareURL(uploaded->screenshot.share_url.value_or(QString()), QUrl::StrictMode);
            // The link goes on the clipboard for others to open: only a secure web address will do.
            if (!uploaded->screenshot.share_url || !Endpoints::isAcceptable(shareURL)) {
                failure = QStringLiteral("The share link could not be created");
            } else {
                link = shareURL;
                QVariantMap properties;
                properties.insert(QStringLiteral("source"), QStringLiteral("linux"));
                properties.insert(QStringLiteral("visibility_override"), visibilityOverride);
                track(QStringLiteral("cloud_share_link_created"), properties);
                message = explain ? QStringLiteral("Public link copied - anyone with it can view")
                                  : QStringLiteral("Public link copied");
            }
        } else {
            // A private link is built from the id, so it does not depend on the server returning a
            // share address.
            link = privateScreenshotURL(uploaded->screenshot.id);
            message = QStringLiteral("Private link copied - only you can view it");
        }
    }
    // Covers a failed upload, a public link that was turned down and a private link that did not
    // form a valid address; the last has no reason of its own and gets the general text.
    if (failure || !link.isValid()) {
        const QString text = failure.value_or(QStringLiteral("The share link could not be created"));
        debugTrace(QStringLiteral("[Glintframe] cloud share failed: ") + text);
        hud.show(HUDState::error(actionName, text, false));
        co_return false;
    }
    Clipboard::shared().setText(link.toString(QUrl::FullyEncoded));
    hud.show(HUDState::shared(QString(), message, link));
    hud.scheduleDismiss(explain ? 5.0 : 2.5);
    // Remembered only after the link has been copied: if the first public share fails, the next
    // one still gives the longer explanation.
    if (explain)
        defaults.setValue(promptedKey, true);
    co_return true;
}

QUrl CaptureDelivery::privateScreenshotURL(const QString& screenshotID) {
    // An id of "a/b" is appended as "a%2Fb". Tolerant mode reads that as already encoded; the
    // default mode would take the percent sign literally and encode it a second time.
    QUrl url = WebLinks::dashboard();
    // The id comes from the server: it stays one path segment whatever it holds.
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/screenshots/") +
                    QString::fromLatin1(QUrl::toPercentEncoding(screenshotID)),
                QUrl::TolerantMode);
    return url;
}

QCoro::Task<> CaptureDelivery::deliverCapture(QImage image, CaptureOutputMode mode, std::optional<QString> sessionID,
                                              double scale, QString captureType, CancellationToken token,
                                              bool captureSoundPlayed) {
    if (token.isCancelled())
        co_return;
    const ScreenshotOutputOptions options = savedOutputOptions();
    // Encoding a large capture takes tens of milliseconds: it runs on the pool while the UI stays live.
    auto encoding = CaptureImageEncoding::encodeImageAsync(image, options, scale);
    // Copy and save also put a PNG on the clipboard for other formats: it is encoded alongside.
    using K = CaptureOutputMode::Kind;
    // The other modes put no image on the clipboard, and PNG output needs no companion, so the
    // second encoding is skipped for them.
    const bool needsPng =
        (mode.kind == K::copy || mode.kind == K::save) && options.format != ScreenshotOutputFormat::png;
    const ScreenshotOutputOptions pngOptions{ScreenshotOutputFormat::png, ScreenshotCompression::none};
    // Started before the first wait, so both encodings can run at once. The empty future stands in
    // when no companion is needed and is not awaited.
    auto pngEncoding = needsPng ? CaptureImageEncoding::encodeImageAsync(image, pngOptions, scale)
                                : QFuture<std::optional<QByteArray>>();
    std::optional<QByteArray> bytes = co_await encoding;
    std::optional<QByteArray> pngCompanion;
    if (needsPng) {
        std::optional<QByteArray> png = co_await pngEncoding;
        pngCompanion = std::move(png);
    }
    // Checked before the events below, so a capture cancelled during encoding is not counted as
    // completed.
    if (token.isCancelled())
        co_return;

    QVariantMap completed;
    completed.insert(QStringLiteral("capture_type"), captureType);
    completed.insert(QStringLiteral("capture_mode"), mode.analyticsName());
    // Sent before the bytes are looked at, so it counts the capture itself, whether or not its
    // encoding succeeded.
    track(QStringLiteral("capture completed"), completed);
    if (OnboardingProgress::recordMilestone(OnboardingMilestone::firstCapture)) {
        QVariantMap milestone;
        milestone.insert(QStringLiteral("milestone"), QStringLiteral("first_capture"));
        track(QStringLiteral("onboarding milestone reached"), milestone);
    }
    if (!bytes)
        debugTrace(QStringLiteral("[Glintframe] capture encoding failed mode=%1").arg(mode.description()));

    // An id passed in means no second session is recorded, and the steps below attach their
    // results to that id. The recorder may also return none, in which case later history updates
    // are skipped.
    if (!sessionID) {
        // The history copy is a file and a row: written on the pool too.
        auto recording = CaptureHistoryRecorder::recordHistorySessionAsync(historyStore(), image, mode, bytes, scale);
        std::optional<QString> recorded = co_await recording;
        sessionID = std::move(recorded);
        if (token.isCancelled())
            co_return;
    }

    switch (mode.kind) {
    case K::upload: {
        // Passes no options and not the bytes from above: sharing encodes the image afresh to keep
        // within its own size limits. The sound waits for the link, so a failed share stays
        // silent.
        const bool shared = co_await shareToCloud(image, std::nullopt, mode.visibility, scale, token);
        if (shared && !captureSoundPlayed)
            CaptureSoundManager::playCaptureSound();
        co_return;
    }
    case K::ai: {
        if (!bytes) {
            ActionStatusHUD::shared().show(
                HUDState::error(mode.action.name, QStringLiteral("Capture encoding failed"), false));
            co_return;
        }
        if (!captureSoundPlayed)
            CaptureSoundManager::playCaptureSound();
        // The action runner is a function that may not have been set; calling it empty would
        // throw, so the user gets a message instead.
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
        // The chat window takes the capture as its context once the chat subsystem defines it.
        AIChatManager::openChat(nullptr);
        if (!captureSoundPlayed)
            CaptureSoundManager::playCaptureSound();
        co_return;
    case K::copy:
        // The options are the ones the bytes were encoded with, read once at the start, so a
        // preference changed meanwhile cannot mislabel them.
        if (!copyImageToPasteboard(image, options, bytes, scale, pngCompanion)) {
            ActionStatusHUD::shared().show(
                HUDState::error(QStringLiteral("Copy"), QStringLiteral("Capture encoding failed"), false));
            co_return;
        }
        if (!captureSoundPlayed)
            CaptureSoundManager::playCaptureSound();
        co_return;
    case K::save:
        // save() has already told the user why it failed; what remains is to mark the history
        // session, if there is one.
        if (!save(image, bytes, options, sessionID, scale, pngCompanion)) {
            if (sessionID)
                CaptureHistoryRecorder::markSaveFailed(historyStore(), *sessionID);
            co_return;
        }
        if (!captureSoundPlayed)
            CaptureSoundManager::playCaptureSound();
        co_return;
    case K::edit:
        // The dispatch opens the editor itself; nothing is delivered for edit.
        co_return;
    }
}

// Writes the encoded bytes to a new file, then copies the image, notes the path in the history and
// shows the result. The file comes first: if it cannot be written, the clipboard and the history
// path stay untouched.
bool CaptureDelivery::save(const QImage& image, const std::optional<QByteArray>& bytes,
                           const ScreenshotOutputOptions& options, const std::optional<QString>& sessionID,
                           double scale, const std::optional<QByteArray>& pngCompanion) {
    if (!bytes) {
        reportSaveFailure(QStringLiteral("the image could not be encoded."));
        return false;
    }
    const auto folder = CaptureSaveLocationManager::prepareSaveDirectory();
    if (!folder.path) {
        reportSaveFailure(folder.error);
        return false;
    }
    QString error;
    auto file = ScreenshotFileNamePreferences::createUniqueFile(*folder.path, Clock::shared().now(),
                                                                fileExtension(options.format), &error);
    if (!file) {
        reportSaveFailure(error);
        return false;
    }
    const QString path = file->fileName();
    // The flush belongs to the test because writes are buffered: a full disk may show only when
    // the buffer is handed to the system.
    const bool written = file->write(*bytes) == bytes->size() && file->flush();
    // Read before close(), which resets the error text.
    const QString writeError = file->errorString();
    file->close();
    if (!written || file->error() != QFileDevice::NoError) {
        // A half-written file would look like a saved screenshot; it goes.
        QFile::remove(path);
        reportSaveFailure(writeError);
        return false;
    }
    // The result can be disregarded: the bytes are known to be present here, and missing bytes are
    // the only reason for a false answer.
    copyImageToPasteboard(image, options, bytes, scale, pngCompanion);
    if (sessionID) {
        if (const HistoryStore* store = historyStore()) {
            try {
                store->updateExportedPath(*sessionID, path);
            } catch (const std::exception& e) {
                // The screenshot is already on disk, so a history row that cannot be updated is
                // only traced and the save still counts as successful.
                debugTrace(
                    QStringLiteral("[Glintframe] exported path not recorded: %1").arg(QString::fromUtf8(e.what())));
            }
        }
    }
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    hud.show(HUDState::saved(QStringLiteral("Screenshot saved"), QUrl::fromLocalFile(path)));
    hud.scheduleDismiss(2.5);
    return true;
}
