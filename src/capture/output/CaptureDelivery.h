#pragma once

#include <mutex>

#include "capture/output/CaptureOutputMode.h"
#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HistoryService;
class HistoryStore;

// A capture ready for its delivery step: encoded in the saved options (bytes; none when encoding
// failed), with its PNG companion when the mode adds one, recorded in the history (sessionID).
struct CaptureDeliveryInput {
    QImage image;
    CaptureOutputMode mode;
    ScreenshotOutputOptions options;
    std::optional<QByteArray> bytes;
    std::optional<QByteArray> pngCompanion;
    std::optional<QString> sessionID;
    double scale = 1.0;
    bool captureSoundPlayed = false;          // the overlay already played it with its flash
    std::optional<quint32> originatingWindow; // in front when the capture started: where Insert pastes
    // Filled by a save: the file it wrote, or that it failed (noted in the capture's history record).
    struct SaveOutcome {
        std::optional<QString> path;
        bool failed = false;
    };
    std::shared_ptr<SaveOutcome> saveOutcome = std::make_shared<SaveOutcome>();
};

// The output step of a finished capture: reports it, encodes it off the UI thread, records it in the
// history and then copies, saves, shares or hands it on. Every await is followed by a cancellation
// check; a cancelled delivery ends without a HUD state, event, record or window.
class CaptureDelivery {
public:
    CaptureDelivery();
    ~CaptureDelivery();
    static CaptureDelivery& shared();

    // The program's history (app hands it over at launch; none: captures are not recorded).
    void setHistory(HistoryService* history);
    HistoryService* history() const { return history_; }
    // The open history, or nullptr while it is not open. A recording opens it again off the UI thread
    // after a failed open (a database another program holds locked), so history comes back once the
    // lock is gone.
    const HistoryStore* historyStore();
    // Records a capture in the history on a worker thread, opening the store first when needed: waiting
    // for a locked database never holds the UI. Answers the new session's id.
    QCoro::Task<std::optional<QString>> recordInHistory(QImage image, CaptureOutputMode mode,
                                                        std::optional<QByteArray> bytes, double scale);
    // Told (once per run of failures) when a capture could not be recorded, with the reason in words;
    // the app shows it as a notification. Traced in any case.
    std::function<void(const QString& message)> tellHistoryProblem;
    // "This capture was not added to your history. <reason>"
    static QString historyProblemMessage(const QString& reason);

    // Where usage events go (Analytics::track by default).
    std::function<void(const QString& event, const QVariantMap& properties)> track;
    // The AI action and its answer (AIActionRun by default), on the delivery's token; the window that
    // was in front is where its answer can be inserted.
    std::function<QCoro::Task<>(QImage image, QByteArray bytes, std::optional<QString> sessionID, AIAction action,
                                std::optional<quint32> targetWindow, CancellationToken token)>
        runAIAction;

    // captureType names the kind of capture in "capture completed": "region", "window", "area",
    // "full_screen", "intelligent". The capture sound plays once, after the output succeeded (the
    // clipboard or the file written, the link copied, the chat opened, the AI run started) and never on
    // a failure; captureSoundPlayed says the overlay already played it with its flash.
    QCoro::Task<> deliverCapture(QImage image, CaptureOutputMode mode, std::optional<QString> sessionID, double scale,
                                 QString captureType, CancellationToken token, bool captureSoundPlayed = false,
                                 std::optional<quint32> originatingWindow = std::nullopt);

    // The image on the clipboard in the options' format (none: the saved ones), plus PNG for other
    // formats so that every application can paste it. Bytes, when given, are those of the options; the
    // PNG, when given, is that companion already encoded. Answers false and leaves the clipboard alone
    // when encoding fails.
    static bool copyImageToPasteboard(const QImage& image, std::optional<ScreenshotOutputOptions> options,
                                      std::optional<QByteArray> bytes, double scale,
                                      std::optional<QByteArray> pngCompanion = std::nullopt);
    // The MIME type of a format on the clipboard.
    static QString mimeType(ScreenshotOutputFormat format);
    // "png", "jpg", "webp", "heic", "tiff".
    static QString fileExtension(ScreenshotOutputFormat format);
    // The saved options, compression dropped for png and tiff.
    static ScreenshotOutputOptions savedOutputOptions();

    // Uploads the capture to the cloud and puts its link on the clipboard, telling the user on the status
    // HUD (uploading, then the link or what went wrong). Options and visibility: none means the saved
    // ones. Answers true when a link was copied; a cancelled share ends quietly with false.
    QCoro::Task<bool> shareToCloud(QImage image, std::optional<ScreenshotOutputOptions> options,
                                   std::optional<CloudShareVisibility> visibility, double scale,
                                   CancellationToken token = {});
    // Set once the first public link has been shared with the longer explanation.
    static constexpr const char* cloudShareVisibilityPromptedKey = "cloud_share_visibility_prompted";
    // Uploads aim for 5 MiB and never exceed 25 MiB.
    static constexpr qint64 shareTargetBytes = 5 * 1024 * 1024;
    static constexpr qint64 shareMaximumBytes = 25 * 1024 * 1024;
    // The dashboard page of a private upload: only its owner can open it.
    static QUrl privateScreenshotURL(const QString& screenshotID);

    // The delivery step of each output mode, as the table in CaptureOutputModes.cpp names them.
    QCoro::Task<> deliverUpload(CaptureDeliveryInput input, CancellationToken token);
    QCoro::Task<> deliverAIAction(CaptureDeliveryInput input, CancellationToken token);
    QCoro::Task<> deliverChat(CaptureDeliveryInput input, CancellationToken token);
    QCoro::Task<> deliverCopy(CaptureDeliveryInput input, CancellationToken token);
    QCoro::Task<> deliverSave(CaptureDeliveryInput input, CancellationToken token);
    QCoro::Task<> deliverNothing(CaptureDeliveryInput input, CancellationToken token);

    // Writes encoded output into the capture folder under the configured name, never over an existing
    // file (" 2", " 3"… as needed). Answers the path, or nothing after telling the user on the status
    // HUD why it failed (no bytes, the folder or the file could not be made).
    static std::optional<QString> writeToSaveFolder(const std::optional<QByteArray>& bytes,
                                                    const ScreenshotOutputOptions& options);
    // The file a write into the capture folder made, or why it failed, in words.
    struct SaveFolderWrite {
        std::optional<QString> path;
        QString error;
    };
    // writeToSaveFolder without its report: the folder is prepared here, the bytes are written on the
    // pool (a large picture takes seconds to reach the disk). reportSaveFolderWrite tells a failure.
    static QFuture<SaveFolderWrite> writeToSaveFolderAsync(const std::optional<QByteArray>& bytes,
                                                           const ScreenshotOutputOptions& options);
    // The path of a finished write; a failure is told on the status HUD and answers nothing.
    static std::optional<QString> reportSaveFolderWrite(const SaveFolderWrite& write);
    // Puts an edited output into its history session (CaptureHistoryRecorder::updateHistorySession) on a
    // worker, opening the history first when needed: a database another program holds locked makes the
    // worker wait, never the UI. Answers whether the session now holds the image.
    QFuture<bool> updateHistorySessionAsync(const QString& sessionID, const QImage& image,
                                            const std::optional<QString>& exportedPath,
                                            const std::optional<ScreenshotOutputOptions>& options,
                                            const std::optional<QByteArray>& bytes, double scale) const;
    // "Screenshot saved" with a button that shows the file, for 2.5 seconds.
    static void showSaved(const QString& path);

private:
    // Answers the file written, or nothing (the user was told why).
    static QCoro::Task<std::optional<QString>> save(QImage image, std::optional<QByteArray> bytes,
                                                    ScreenshotOutputOptions options, double scale,
                                                    std::optional<QByteArray> pngCompanion);
    // The saved file (or the failed save) goes into the capture's history record.
    QCoro::Task<> noteSaveInHistory(QString sessionID, CaptureDeliveryInput::SaveOutcome outcome);

    HistoryService* history_ = nullptr;
    bool historyProblemTold_ = false; // main thread
};
