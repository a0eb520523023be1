/*
 * Takes a finished capture to its output: clipboard, save folder, cloud link, AI action or chat.
 * deliverCapture encodes the image, tracks the capture, and hands one CaptureDeliveryInput to the
 * deliver function named by the mode's traits. The history record is made beside that output or
 * before it, depending on the traits. A save reports back through the shared saveOutcome, which is
 * written to the history once both the output and the record are done. Encoding, file and database
 * work is awaited from workers, while the HUD and clipboard are used from the coroutines
 * themselves.
 */
#include "capture/output/CaptureDelivery.h"

#include "ai/actions/AIActionRun.h"
#include "ai/chat/AIChatManager.h"
#include "ai/chat/ChatDisplayHelpers.h"
#include "ai/providers/AIChatContext.h"
#include "capture/output/CaptureHistoryRecorder.h"
#include "capture/output/CaptureImageEncoding.h"
#include "capture/output/CaptureOutputModes.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/CaptureSoundManager.h"
#include "capture/output/ScreenshotFileNamePreferences.h"
#include "cloud/APIClient.h"
#include "cloud/CloudAuthManager.h"
#include "core/Analytics.h"
#include "core/ChatLauncher.h"
#include "core/OnboardingProgress.h"
#include "core/WebLinks.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "platform/BackgroundThread.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/ImageCodec.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "ui/ActionStatusHUD.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

namespace {
const char* const saveFailedTitle = "Save";

// The reason is appended to a fixed prefix and shown to the user, so it has to read as the end of
// a sentence: "Screenshot not saved: the image could not be encoded."
void reportSaveFailure(const QString& reason) {
    debugTrace(QStringLiteral("[Glintframe] Failed to save screenshot: ") + reason);
    ActionStatusHUD::shared().show(HUDState::error(QString::fromLatin1(saveFailedTitle),
                                                   QStringLiteral("Screenshot not saved: ") + reason, false));
}
} // namespace

// Both hooks start with their real targets. The delivery code calls the hooks rather than those
// targets, so replacing one redirects the whole flow.
CaptureDelivery::CaptureDelivery()
    : track([](const QString& e, const QVariantMap& p) { Analytics::track(e, p); }),
      runAIAction(&AIActionRun::runOnCapture) {}
CaptureDelivery::~CaptureDelivery() = default;

CaptureDelivery& CaptureDelivery::shared() {
    // The initialiser runs once, on the first call, and also installs the AI runs' history hook.
    // The hook asks for the store each time it is called, so a later setHistory takes effect there
    // too.
    static CaptureDelivery* delivery = [] {
        auto* d = new CaptureDelivery; // lives for the whole run
        // AI runs record their answers in the history of the capture flow.
        AIActionRun::environment().history = [d] { return d->historyStore(); };
        return d;
    }();
    return *delivery;
}

QString CaptureDelivery::historyProblemMessage(const QString& reason) {
    return QStringLiteral("This capture was not added to your history. %1").arg(reason);
}

// Null is accepted and means that captures are not recorded. Resetting the flag lets the first
// problem of the new history be told even if the old one had already been reported.
void CaptureDelivery::setHistory(HistoryService* history) {
    history_ = history;
    historyProblemTold_ = false;
}

const HistoryStore* CaptureDelivery::historyStore() {
    // The service keeps a store it gave for its whole life.
    return history_ ? history_->store().get() : nullptr;
}

// Returns the new session's id, or nullopt when nothing was recorded. Without a history service
// both the id and the problem stay empty, so the user is told nothing; a failed opening or a
// failed record carries its reason in `problem`. The parameters are taken by value because the
// coroutine outlives the caller's expression.
QCoro::Task<std::optional<QString>> CaptureDelivery::recordInHistory(QImage image, CaptureOutputMode mode,
                                                                     std::optional<QByteArray> bytes, double scale) {
    struct Outcome {
        std::optional<QString> sessionID;
        QString problem; // why it was not recorded, in words
    };
    // Fetched before the worker starts, so the worker uses this copy and never reads history_,
    // which setHistory may change meanwhile.
    std::function<HistoryService::Opened()> opening = history_ ? history_->opening() : nullptr;
    // The future is a named variable: GCC 12 destroys a lambda's captures twice when the lambda is a
    // temporary inside the co_await expression.
    QFuture<Outcome> recording = QtConcurrent::run(&BackgroundThread::pool(), [opening, image, mode, bytes, scale] {
        if (!opening)
            return Outcome{};
        // Opens the history when it is not open yet (or failed before): a locked database makes this
        // thread wait, not the UI.
        const HistoryService::Opened opened = opening();
        if (!opened.store)
            return Outcome{std::nullopt, opened.error};
        QString problem;
        // The raw pointer is enough here: `opened` holds the store until the lambda returns.
        const std::optional<QString> id =
            CaptureHistoryRecorder::recordHistorySession(opened.store.get(), image, mode, bytes, scale, &problem);
        // A problem text is passed on only when there is no id, so a successful record cannot
        // trigger the notice.
        return Outcome{id, id ? QString() : problem};
    });
    const Outcome outcome = co_await recording;
    if (!outcome.problem.isEmpty()) {
        // One notice per run of failures: of three failed captures in a row only the first is
        // told. A recorded capture clears the flag below, and the next failure is told again.
        if (!std::exchange(historyProblemTold_, true) && tellHistoryProblem)
            tellHistoryProblem(historyProblemMessage(outcome.problem));
    } else if (outcome.sessionID) {
        historyProblemTold_ = false;
    }
    co_return outcome.sessionID;
}

// There is no default case, so a compiler that checks enum switches can point out a format added
// later. The empty string is reached only by a value outside the listed ones.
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

// Must cover the same formats as mimeType, since shareToCloud uses the two together for one
// upload. The texts are not interchangeable: jpeg gives "jpg" here but "image/jpeg" there.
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
    // A stored compression choice is dropped for these two formats: PNG with some other level
    // comes back as PNG with none. The choice itself stays untouched in the preferences.
    if (options.format == ScreenshotOutputFormat::png || options.format == ScreenshotOutputFormat::tiff)
        options.compression = ScreenshotCompression::none;
    return options;
}

// Given `bytes` must already be in the format of `options`, because they are labelled with that
// MIME type unchecked. When they are absent the image is encoded here, on the calling thread.
// False means that this encoding failed, and the clipboard then keeps what it held.
bool CaptureDelivery::copyImageToPasteboard(const QImage& image, std::optional<ScreenshotOutputOptions> options,
                                            std::optional<QByteArray> bytes, double scale,
                                            std::optional<QByteArray> pngCompanion) {
    const ScreenshotOutputOptions opts = options.value_or(savedOutputOptions());
    if (!bytes)
        bytes = CaptureImageEncoding::encodeImage(image, opts, scale);
    if (!bytes)
        return false;
    // The chosen format goes first, as the preferred entry; a JPEG copy, for example, offers
    // image/jpeg and then image/png.
    QList<ClipboardEntry> entries{{mimeType(opts.format), *bytes}};
    if (opts.format != ScreenshotOutputFormat::png) {
        // Most Linux applications paste only PNG; it rides along as the second choice.
        const auto png = pngCompanion ? pngCompanion
                                      : CaptureImageEncoding::encodeImage(
                                            image, {ScreenshotOutputFormat::png, ScreenshotCompression::none}, scale);
        // A missing companion does not fail the copy: the chosen format is then offered alone and
        // the result is still true.
        if (png)
            entries.append({mimeType(ScreenshotOutputFormat::png), *png});
    }
    Clipboard::shared().setEntries(entries);
    return true;
}

// Encodes within the upload limits, uploads, then puts the link on the clipboard. True means that
// the link was copied. Failures show an error in the HUD before returning false, while a
// cancellation returns false without a message, so callers need not report anything themselves.
QCoro::Task<bool> CaptureDelivery::shareToCloud(QImage image, std::optional<ScreenshotOutputOptions> options,
                                                std::optional<CloudShareVisibility> visibility, double scale,
                                                CancellationToken token) {
    const QString actionName = QStringLiteral("Share");
    const CloudShareVisibility chosen = visibility.value_or(AppPreferences::cloudShareVisibility());
    UserDefaults& defaults = UserDefaults::standard();
    const QString promptedKey = QString::fromLatin1(cloudShareVisibilityPromptedKey);
    // The first public link comes with a longer word on who can open it.
    const bool explain = chosen == CloudShareVisibility::publicLink && !defaults.boolValue(promptedKey);
    const bool visibilityOverride = visibility.has_value();
    const ScreenshotOutputOptions requested = options.value_or(savedOutputOptions());
    ActionStatusHUD& hud = ActionStatusHUD::shared();

    auto encoding = CaptureImageEncoding::encodeImageWithinLimitAsync(image, requested, shareTargetBytes,
                                                                      shareMaximumBytes, scale, token);
    const CaptureImageEncoding::LimitedEncoding limited = co_await encoding;
    // Checked before the encoding result, so that an encoding stopped by the cancellation is not
    // shown as an error.
    if (token.isCancelled())
        co_return false;
    if (!limited.encoded) {
        hud.show(HUDState::error(actionName, CaptureImageEncoding::userMessage(limited.failure), false));
        co_return false;
    }
    const QByteArray bytes = limited.encoded->bytes;
    // The format is read from the result, not from `requested`: fitting the limit may settle on
    // other options, and the file name and content type have to describe the bytes that are really
    // sent.
    const ScreenshotOutputFormat format = limited.encoded->options.format;
    const QString name = ScreenshotFileNamePreferences::fileName(Clock::shared().now(), fileExtension(format));
    const QString contentType = mimeType(format);
    hud.show(HUDState::uploading(actionName));

    // From here on problems are collected as text instead of returning at once, so that they leave
    // through the single error exit below.
    std::optional<QString> failure;
    std::optional<CloudScreenshotUploadResponse> uploaded;
    const std::optional<QString> sessionToken = CloudAuthManager::sessionToken();
    if (!sessionToken) {
        // The error object is built only for its message; nothing is thrown and no request is sent
        // without a session token.
        failure = APIClientResponseError(401, QStringLiteral("Sign in to share screenshots")).message();
    } else {
        const QString visibilityText = rawValue(chosen);
        try {
            const APIClient client(sessionToken);
            auto upload =
                client.uploadScreenshot(bytes, name, contentType, image.width(), image.height(), visibilityText, token);
            // Exceptions from the upload end in the handlers below as text for the HUD, so the
            // calling deliver function sees a plain false.
            uploaded = co_await upload;
        } catch (const UserFacingError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // A cancelled share leaves the clipboard alone even when the upload itself has already
    // completed.
    if (token.isCancelled())
        co_return false;

    QUrl link;
    QString message;
    if (uploaded) {
        if (chosen == CloudShareVisibility::publicLink) {
            // A response without a share URL becomes an empty QUrl here, and the test below turns
            // it into the same failure as an unacceptable address.
            const QUrl shareURL(uploaded->screenshot.share_url.value_or(QString()), QUrl::StrictMode);
            // The link goes on the clipboard for others to open: only a secure web address will do.
            if (!uploaded->screenshot.share_url || !Endpoints::isAcceptable(shareURL)) {
                failure = QStringLiteral("The share link could not be created");
            } else {
                link = shareURL;
                QVariantMap properties;
                properties.insert(QStringLiteral("source"), QStringLiteral("linux"));
                properties.insert(QStringLiteral("visibility_override"), visibilityOverride);
                // Tracked only for a public link that passed the test; a private link sends no
                // such event.
                track(QStringLiteral("cloud_share_link_created"), properties);
                message = explain ? QStringLiteral("Public link copied - anyone with it can view")
                                  : QStringLiteral("Public link copied");
            }
        } else {
            link = privateScreenshotURL(uploaded->screenshot.id);
            message = QStringLiteral("Private link copied - only you can view it");
        }
    }
    // The second condition catches a link that is invalid although no step reported a failure,
    // such as a private address that could not be formed. The general text then stands in for the
    // missing reason.
    if (failure || !link.isValid()) {
        const QString text = failure.value_or(QStringLiteral("The share link could not be created"));
        debugTrace(QStringLiteral("[Glintframe] cloud share failed: ") + text);
        hud.show(HUDState::error(actionName, text, false));
        co_return false;
    }
    // The fully encoded form has no spaces or raw non-ASCII characters, so programs that receive
    // the text do not cut the link short.
    Clipboard::shared().setText(link.toString(QUrl::FullyEncoded));
    hud.show(HUDState::shared(QString(), message, link));
    hud.scheduleDismiss(explain ? 5.0 : 2.5);
    // Stored only after a successful share: if the first public share fails or is cancelled, the
    // next one still gives the longer explanation.
    if (explain)
        defaults.setValue(promptedKey, true);
    co_return true;
}

// An id of "a/b" becomes "a%2Fb", so its slash does not start a new segment. The existing path is
// read encoded and the result set in TolerantMode because the text already holds escapes;
// DecodedMode would turn "%2F" into "%252F".
QUrl CaptureDelivery::privateScreenshotURL(const QString& screenshotID) {
    QUrl url = WebLinks::dashboard();
    // The id comes from the server: it stays one path segment whatever it holds.
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/screenshots/") +
                    QString::fromLatin1(QUrl::toPercentEncoding(screenshotID)),
                QUrl::TolerantMode);
    return url;
}

// Runs one capture from encoding to its history note. A given `sessionID` means that the capture
// already has a record, so no second one is made. Cancellation is looked at before encoding, after
// encoding and after a record that had to come first; beyond that the deliver function gets the
// token.
QCoro::Task<> CaptureDelivery::deliverCapture(QImage image, CaptureOutputMode mode, std::optional<QString> sessionID,
                                              double scale, QString captureType, CancellationToken token,
                                              bool captureSoundPlayed, std::optional<quint32> originatingWindow) {
    if (token.isCancelled())
        co_return;
    const ScreenshotOutputOptions options = savedOutputOptions();
    // Encoding a large capture takes tens of milliseconds: it runs on the pool while the UI stays live.
    auto encoding = CaptureImageEncoding::encodeImageAsync(image, options, scale);
    // Copy and save also put a PNG on the clipboard for other formats: it is encoded alongside.
    const bool needsPng =
        CaptureOutputModes::traits(mode.kind).addsPngCompanion && options.format != ScreenshotOutputFormat::png;
    const ScreenshotOutputOptions pngOptions{ScreenshotOutputFormat::png, ScreenshotCompression::none};
    // Without a companion this is an empty future that never finishes with a value, so it may only
    // be awaited under needsPng.
    auto pngEncoding = needsPng ? CaptureImageEncoding::encodeImageAsync(image, pngOptions, scale)
                                : QFuture<std::optional<QByteArray>>();
    // Both encodings were started before this first wait, so they can overlap and the companion
    // need not add its full time.
    std::optional<QByteArray> bytes = co_await encoding;
    std::optional<QByteArray> pngCompanion;
    if (needsPng) {
        std::optional<QByteArray> png = co_await pngEncoding;
        pngCompanion = std::move(png);
    }
    // Placed before the tracking below, so a capture cancelled while encoding is not counted as
    // completed.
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
    // The delivery goes on without bytes and each output decides what that means: the AI action,
    // chat and save report an error, copy tries to encode once more, and an upload makes its own
    // encoding from the image.
    if (!bytes)
        debugTrace(QStringLiteral("[Glintframe] capture encoding failed mode=%1").arg(mode.description()));

    const CaptureOutputModeTraits& traits = CaptureOutputModes::traits(mode.kind);
    // The user's file, clipboard or link comes first: the history records beside it on a worker (a
    // database another program holds must never delay them). The outputs that hand the capture on
    // (an AI action, the chat) need its record first.
    std::optional<QCoro::Task<std::optional<QString>>> recording;
    if (!sessionID && traits.outputBeforeHistory) {
        // A QCoro task starts running when it is called, so recording is already under way here.
        // The optional only keeps the task so that it can be awaited after the output.
        recording.emplace(recordInHistory(image, mode, bytes, scale));
    } else if (!sessionID) {
        // Awaited at once because the id goes into the input below. If the capture was cancelled
        // meanwhile, the record stays but no output follows.
        sessionID = co_await recordInHistory(image, mode, bytes, scale);
        if (token.isCancelled())
            co_return;
    }

    CaptureDeliveryInput input{
        image, mode, options, bytes, std::move(pngCompanion), sessionID, scale, captureSoundPlayed, originatingWindow};
    // Taken before `input` is moved away. deliverSave writes through the same shared object, which
    // is how its result can be read here afterwards.
    const std::shared_ptr<CaptureDeliveryInput::SaveOutcome> saved = input.saveOutcome;
    co_await traits.deliver(*this, std::move(input), token);
    if (recording) {
        // The record has to be finished before the save can be noted on it, and its id is known
        // only now. A null id, when recording failed, skips the note.
        std::optional<QString> recorded = co_await std::move(*recording);
        sessionID = std::move(recorded);
    }
    // Outputs that do not save leave both fields unset, so a plain copy causes no extra database
    // write.
    if (sessionID && (saved->path || saved->failed))
        co_await noteSaveInHistory(*sessionID, *saved);
}

// Writes either the failure mark or the exported path to an existing record. The caller must pass
// an outcome with `failed` set or a path present, because the path is dereferenced without a
// further test.
QCoro::Task<> CaptureDelivery::noteSaveInHistory(QString sessionID, CaptureDeliveryInput::SaveOutcome outcome) {
    if (!history_)
        co_return;
    std::function<HistoryService::Opened()> opening = history_->opening();
    // A database write: on a worker, so that a locked database never holds the UI.
    QFuture<void> noting = QtConcurrent::run(&BackgroundThread::pool(), [opening, sessionID, outcome] {
        const std::shared_ptr<const HistoryStore> store = opening().store;
        if (!store)
            return;
        if (outcome.failed) {
            CaptureHistoryRecorder::markSaveFailed(store.get(), sessionID);
            return;
        }
        // The file is already on disk at this point, so an error from the update is only logged;
        // uncaught, it would resurface at the co_await and end the delivery with an exception.
        try {
            store->updateExportedPath(sessionID, *outcome.path);
        } catch (const std::exception& e) {
            debugTrace(QStringLiteral("[Glintframe] exported path not recorded: %1").arg(QString::fromUtf8(e.what())));
        }
    });
    co_await noting;
}

namespace {
// One sound per capture, once its output really happened; none when it failed. The overlay may have
// played it already with its flash (an AI action started from the rail).
void playCaptureSoundFor(const CaptureDeliveryInput& input) {
    if (!input.captureSoundPlayed)
        CaptureSoundManager::playCaptureSound();
}
} // namespace

// The image is passed rather than the encoded bytes, because those were made without regard to the
// upload limits. The mode's visibility, when set, overrides the preference.
QCoro::Task<> CaptureDelivery::deliverUpload(CaptureDeliveryInput input, CancellationToken token) {
    const bool shared = co_await shareToCloud(input.image, std::nullopt, input.mode.visibility, input.scale, token);
    if (shared)
        playCaptureSoundFor(input);
}

QCoro::Task<> CaptureDelivery::deliverAIAction(CaptureDeliveryInput input, CancellationToken token) {
    // The reference points into `input`, which belongs to this coroutine, so it stays valid across
    // the co_await below.
    const AIAction& action = input.mode.action;
    if (!input.bytes) {
        ActionStatusHUD::shared().show(HUDState::error(action.name, QStringLiteral("Capture encoding failed"), false));
        co_return;
    }
    // Played before the run starts: the capture itself has succeeded, and the sound should not
    // wait for the answer.
    playCaptureSoundFor(input);
    if (runAIAction) {
        co_await runAIAction(input.image, *input.bytes, input.sessionID, action, input.originatingWindow, token);
    } else {
        ActionStatusHUD::shared().show(
            HUDState::error(action.name, QStringLiteral("AI actions are not available in this version"), false));
    }
}

QCoro::Task<> CaptureDelivery::deliverChat(CaptureDeliveryInput input, CancellationToken token) {
    if (!input.bytes) {
        ActionStatusHUD::shared().show(
            HUDState::error(QStringLiteral("Chat"), QStringLiteral("Capture encoding failed"), false));
        co_return;
    }
    // The chat gets the capture as PNG, whatever format the output settings chose.
    QByteArray png = *input.bytes;
    // The content decides, not input.options: bytes that already are PNG go to the chat unchanged,
    // and others are encoded again from the image.
    if (ImageCodec::sniff(png.left(64)) != ImageCodec::Format::png) {
        const QImage image = input.image;
        QFuture<QByteArray> encoding = QtConcurrent::run(&BackgroundThread::pool(), [image] {
            // A failed encoding becomes an empty array, which the isEmpty test below reports as an
            // error.
            return ChatDisplayHelpers::makeChatPNGData(image).value_or(QByteArray());
        });
        png = co_await encoding;
        if (token.isCancelled())
            co_return;
    }
    if (png.isEmpty()) {
        ActionStatusHUD::shared().show(
            HUDState::error(QStringLiteral("Chat"), QStringLiteral("Capture encoding failed"), false));
        co_return;
    }
    const AIChatContext context = AIChatManager::makeCaptureChatContext(png, input.sessionID);
    ChatLauncher::open(&context);
    playCaptureSoundFor(input);
}

// The options travel with the bytes they were used for, so a preference changed since the encoding
// cannot mislabel the clipboard entry. Nothing is awaited here, so the token has no use.
QCoro::Task<> CaptureDelivery::deliverCopy(CaptureDeliveryInput input, CancellationToken) {
    if (!copyImageToPasteboard(input.image, input.options, input.bytes, input.scale, input.pngCompanion)) {
        ActionStatusHUD::shared().show(
            HUDState::error(QStringLiteral("Copy"), QStringLiteral("Capture encoding failed"), false));
        co_return;
    }
    playCaptureSoundFor(input);
}

// Takes no notice of the token: once started, the write runs to its end and its outcome is
// reported, so the history matches what is on disk.
QCoro::Task<> CaptureDelivery::deliverSave(CaptureDeliveryInput input, CancellationToken) {
    QCoro::Task<std::optional<QString>> saving =
        save(input.image, input.bytes, input.options, input.scale, input.pngCompanion);
    const std::optional<QString> path = co_await std::move(saving);
    // Both fields are set together, as a path or as a failure; deliverCapture reads them after
    // this coroutine has finished.
    input.saveOutcome->path = path;
    input.saveOutcome->failed = !path;
    if (path)
        playCaptureSoundFor(input);
}

// Leaves saveOutcome untouched, so deliverCapture writes no save note either.
QCoro::Task<> CaptureDelivery::deliverNothing(CaptureDeliveryInput, CancellationToken) {
    co_return;
}

// Writes the file first and touches the clipboard only when that worked, so a failed save leaves
// the clipboard as it was. The returned path means that the file exists, whatever became of the
// copy.
QCoro::Task<std::optional<QString>> CaptureDelivery::save(QImage image, std::optional<QByteArray> bytes,
                                                          ScreenshotOutputOptions options, double scale,
                                                          std::optional<QByteArray> pngCompanion) {
    QFuture<SaveFolderWrite> writing = writeToSaveFolderAsync(bytes, options);
    const SaveFolderWrite written = co_await writing;
    const std::optional<QString> saved = reportSaveFolderWrite(written);
    if (!saved)
        co_return std::nullopt;
    // `bytes` is present here, since a write without bytes yields no path; only a missing PNG
    // companion could still need encoding.
    copyImageToPasteboard(image, options, bytes, scale, pngCompanion);
    showSaved(*saved);
    co_return saved;
}

namespace {
CaptureDelivery::SaveFolderWrite writeIntoFolder(const QString& folder, const QDateTime& now, const QString& extension,
                                                 const QByteArray& bytes) {
    QString error;
    const std::optional<QString> saved =
        ScreenshotFileNamePreferences::saveUniqueFile(folder, now, extension, bytes, &error);
    return {saved, saved ? QString() : error};
}
} // namespace

// The two early failures come back as finished futures, so callers handle them like a failed
// write. The folder is prepared on the calling thread; only the write runs on a worker, with its
// own copies of the arguments.
QFuture<CaptureDelivery::SaveFolderWrite>
CaptureDelivery::writeToSaveFolderAsync(const std::optional<QByteArray>& bytes,
                                        const ScreenshotOutputOptions& options) {
    if (!bytes)
        return QtFuture::makeReadyFuture(
            SaveFolderWrite{std::nullopt, QStringLiteral("the image could not be encoded.")});
    const auto folder = CaptureSaveLocationManager::prepareSaveDirectory();
    if (!folder.path)
        return QtFuture::makeReadyFuture(SaveFolderWrite{std::nullopt, folder.error});
    // The name's time is the moment the user asked, not the moment the disk was done.
    return QtConcurrent::run(&writeIntoFolder, *folder.path, Clock::shared().now(), fileExtension(options.format),
                             *bytes);
}

// Kept apart from the write so that the HUD is used by whoever waits for the result, not by the
// worker.
std::optional<QString> CaptureDelivery::reportSaveFolderWrite(const SaveFolderWrite& write) {
    if (!write.path)
        reportSaveFailure(write.error);
    return write.path;
}

// The blocking form: result() holds the calling thread until the file is written or has failed.
// Coroutines use the asynchronous one.
std::optional<QString> CaptureDelivery::writeToSaveFolder(const std::optional<QByteArray>& bytes,
                                                          const ScreenshotOutputOptions& options) {
    QFuture<SaveFolderWrite> writing = writeToSaveFolderAsync(bytes, options);
    return reportSaveFolderWrite(writing.result());
}

// The worker gets copies of the arguments, so the caller may drop its own at once. The future
// gives false when there is no history service; opening the store also happens on the worker,
// where a locked database can be waited for.
QFuture<bool> CaptureDelivery::updateHistorySessionAsync(const QString& sessionID, const QImage& image,
                                                         const std::optional<QString>& exportedPath,
                                                         const std::optional<ScreenshotOutputOptions>& options,
                                                         const std::optional<QByteArray>& bytes, double scale) const {
    std::function<HistoryService::Opened()> opening = history_ ? history_->opening() : nullptr;
    return QtConcurrent::run(&BackgroundThread::pool(),
                             [opening, sessionID, image, exportedPath, options, bytes, scale] {
                                 if (!opening)
                                     return false;
                                 const std::shared_ptr<const HistoryStore> store = opening().store;
                                 return CaptureHistoryRecorder::updateHistorySession(
                                     store.get(), sessionID, image, exportedPath, options, bytes, scale);
                             });
}

void CaptureDelivery::showSaved(const QString& path) {
    ActionStatusHUD& hud = ActionStatusHUD::shared();
    // fromLocalFile keeps special characters as part of the name: in "shot #1.png" the "#" would
    // otherwise begin a URL fragment.
    hud.show(HUDState::saved(QStringLiteral("Screenshot saved"), QUrl::fromLocalFile(path)));
    hud.scheduleDismiss(2.5);
}
