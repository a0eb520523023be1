// The commands that finish a screenshot in the editor (copy, save, upload, AI, chat, delete), the
// handlers of the panels' changes, the zoom steps and the estimate of the result file size.
#include "editor/ScreenshotEditorWindowController.h"

#include "ai/actions/AIActionRailView.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureImageEncoding.h"
#include "cloud/CloudAuthManager.h"
#include "editor/ScreenshotEditorBackgroundPanelView.h"
#include "editor/ScreenshotEditorBottomBarView.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorCropActionsView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorOutputCache.h"
#include "editor/ScreenshotEditorOutputOptionsView.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "history/HistoryStore.h"
#include "platform/BackgroundThread.h"
#include "platform/Clock.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <QtConcurrent>
#include <qcorofuture.h>

namespace {

// "1.2 MB": the file-size form users read, with a no-break space between number and unit.
QString formattedSize(qint64 bytes) {
    QString text = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    return text.replace(QLatin1Char(' '), QChar(0x00A0));
}

} // namespace

void ScreenshotEditorWindowController::writeBack(const QImage& image, const std::optional<QByteArray>& bytes,
                                                 const std::optional<QString>& exportedPath) {
    if (!historySessionID_)
        return;
    // The history copy is written on a worker: a large picture or a database another program holds
    // locked must not hold the window. It is a finishing output of the engine, so quitting waits for it.
    QFuture<bool> writing = CaptureDelivery::shared().updateHistorySessionAsync(
        *historySessionID_, image, exportedPath, outputOptions_, bytes, document_->imageScale());
    CaptureEngine::shared().startFinishingOutput([writing](CancellationToken) -> QCoro::Task<> {
        QFuture<bool> written = writing;
        co_await written;
    });
}

void ScreenshotEditorWindowController::copyOutput() {
    startFinishing({Finishing::copy});
}

void ScreenshotEditorWindowController::saveOutput() {
    startFinishing({Finishing::save});
}

void ScreenshotEditorWindowController::uploadOutput(std::optional<CloudShareVisibility> visibility) {
    if (finishing_ || closed_)
        return;
    canvas_->commitTextEditing(false);
    if (const std::optional<CloudShareRequirement> requirement = CloudAuthManager::uploadRequirement()) {
        QPointer<ScreenshotEditorWindowController> self(this);
        toolbar_->showUploadRequirement(requirement->title, requirement->message, requirement->actionTitle, [self] {
            if (self && self->onOpenSettings)
                self->onOpenSettings(QStringLiteral("account"));
        });
        return;
    }
    startFinishing({Finishing::upload, std::nullopt, visibility});
}

void ScreenshotEditorWindowController::deliverOutput(const CaptureOutputMode& mode) {
    startFinishing({Finishing::deliver, mode});
}

void ScreenshotEditorWindowController::startFinishing(const FinishRequest& request) {
    if (finishing_ || closed_)
        return; // one finishing command at a time; the window takes no edits until it ends
    canvas_->commitTextEditing(false);
    setFinishing(true, request.kind);
    finishTask_.start([this, request](CancellationToken token) { return finishInBackground(request, token); });
}

void ScreenshotEditorWindowController::setFinishing(bool finishing, Finishing kind) {
    finishing_ = finishing;
    finishingKind_ = kind;
    saving_ = finishing && kind == Finishing::save;
    if (!finishing)
        closeWhenFinished_ = false;
    toolbar_->setSaving(saving_);
    // What is on screen while the output is made is what the output holds: the canvas, its panels and
    // its keys take no edit until it is done (or failed and the window stays).
    QWidget* const parts[] = {canvas_, toolbar_, backgroundPanel_, propertiesBar_, cropActions_, aiRail_, bottomBar_};
    for (QWidget* part : parts)
        part->setEnabled(!finishing);
    if (finishing) {
        window_->setWindowTitle(progressTitle(kind, false));
    } else {
        const ScreenshotEditorDocument::OutputSize size = document_->outputSize();
        window_->setWindowTitle(windowTitle(size.width, size.height, document_->imageScale()));
    }
}

QString ScreenshotEditorWindowController::progressTitle(Finishing kind, bool closing) {
    switch (kind) {
    case Finishing::save:
        return closing ? QStringLiteral("Glintframe — Saving… (closes when saved)")
                       : QStringLiteral("Glintframe — Saving…");
    case Finishing::copy:
        return closing ? QStringLiteral("Glintframe — Copying… (closes when copied)")
                       : QStringLiteral("Glintframe — Copying…");
    case Finishing::upload:
    case Finishing::deliver:
        break;
    }
    return closing ? QStringLiteral("Glintframe — Preparing… (closes when ready)")
                   : QStringLiteral("Glintframe — Preparing…");
}

bool ScreenshotEditorWindowController::shouldClose() {
    if (!finishing_)
        return true;
    // A finishing command the user started is never dropped by a close: the window closes itself once
    // the file, the clipboard or the hand-off is done, and stays open (with its edits) when that fails.
    closeWhenFinished_ = true;
    window_->setWindowTitle(progressTitle(finishingKind_, true));
    return false;
}

QCoro::Task<> ScreenshotEditorWindowController::finishInBackground(FinishRequest request, CancellationToken token) {
    QPointer<ScreenshotEditorWindowController> self(this);
    const ScreenshotOutputOptions options = outputOptions_;
    const double scale = document_->imageScale();
    // The picture as it is now, rendered on the pool.
    QCoro::Task<std::optional<ScreenshotEditorOutputCache::RenderEntry>> rendering = outputCache_->renderedImageAsync();
    const std::optional<ScreenshotEditorOutputCache::RenderEntry> rendered = co_await std::move(rendering);
    if (!self || token.isCancelled())
        co_return;
    if (!rendered) {
        self->setFinishing(false);
        co_return; // nothing could be rendered: the editor stays as it was
    }
    const ScreenshotEditorOutputCache::RenderEntry entry = *rendered;
    const QImage image = entry.image;
    // Bytes the size estimate made for this very picture are used as they are.
    std::optional<QByteArray> held;
    if (const auto& encoded = outputCache_->encoded();
        encoded && encoded->key == entry.key && encoded->options == options)
        held = encoded->data;
    // Encoding a large picture takes seconds: it runs on the pool, and with it the PNG that goes on the
    // clipboard beside a JPEG, WebP, HEIC or TIFF.
    const bool toClipboard = request.kind == Finishing::copy || request.kind == Finishing::save;
    const bool needsPng = toClipboard && options.format != ScreenshotOutputFormat::png;
    using Encoded = std::pair<std::optional<QByteArray>, std::optional<QByteArray>>;
    QFuture<Encoded> encoding = QtConcurrent::run(&BackgroundThread::pool(), [image, options, scale, held, needsPng] {
        std::optional<QByteArray> bytes = held ? held : CaptureImageEncoding::encodeImage(image, options, scale);
        std::optional<QByteArray> png;
        if (bytes && needsPng)
            png = CaptureImageEncoding::encodeImage(image, {ScreenshotOutputFormat::png, ScreenshotCompression::none},
                                                    scale);
        return Encoded(bytes, png);
    });
    const Encoded encoded = co_await encoding;
    if (!self || token.isCancelled())
        co_return;
    const std::optional<QByteArray>& bytes = encoded.first;
    if (bytes)
        self->outputCache_->storeEncodedData(*bytes, entry, options);

    std::optional<QString> path;
    if (request.kind == Finishing::save) {
        QFuture<CaptureDelivery::SaveFolderWrite> writing = CaptureDelivery::writeToSaveFolderAsync(bytes, options);
        const CaptureDelivery::SaveFolderWrite written = co_await writing;
        if (!self || token.isCancelled())
            co_return;
        // A failed write keeps the editor open: the user sees why on the status HUD and loses no edit.
        path = CaptureDelivery::reportSaveFolderWrite(written);
        if (!path) {
            self->setFinishing(false);
            co_return;
        }
    }
    if (toClipboard && bytes)
        CaptureDelivery::copyImageToPasteboard(image, options, bytes, scale, encoded.second);
    self->writeBack(image, bytes, path);
    if (path)
        CaptureDelivery::showSaved(*path);
    const std::optional<QString> session = self->historySessionID_;
    self->finishing_ = false;
    self->saving_ = false;
    if (request.kind == Finishing::save)
        self->window_->setWindowTitle(QStringLiteral("Glintframe — Saved"));
    else if (request.kind == Finishing::copy)
        self->window_->setWindowTitle(QStringLiteral("Glintframe — Copied"));
    self->closeWindow();

    if (request.kind == Finishing::upload) {
        const std::optional<CloudShareVisibility> visibility = request.visibility;
        CaptureEngine::shared().startActiveCapture(
            [image, options, visibility, scale](CancellationToken token) -> QCoro::Task<> {
                co_await CaptureDelivery::shared().shareToCloud(image, options, visibility, scale, token);
            });
    } else if (request.kind == Finishing::deliver && request.mode) {
        const CaptureOutputMode mode = *request.mode;
        auto body = [image, mode, session, scale](CancellationToken token) -> QCoro::Task<> {
            const QString captureType = QStringLiteral("editor");
            co_await CaptureDelivery::shared().deliverCapture(image, mode, session, scale, captureType, token, true);
        };
        if (mode.isStoppable())
            CaptureEngine::shared().startActiveCapture(body);
        else
            CaptureEngine::shared().startFinishingOutput(body);
    }
}

void ScreenshotEditorWindowController::applyWatermarkChange(const ScreenshotEditorWatermark& watermark) {
    watermark.save();
    ScreenshotEditorPresentation next = document_->presentation;
    next.watermark = watermark;
    canvas_->applyPresentation(next);
}

void ScreenshotEditorWindowController::applyBackgroundPanelChange(const ScreenshotEditorPresentation& presentation) {
    applyingBackgroundPanelChange_ = true;
    canvas_->applyPresentation(presentation);
    applyingBackgroundPanelChange_ = false;
}

void ScreenshotEditorWindowController::outputOptionsDidChange(const ScreenshotOutputOptions& options) {
    outputOptions_ = options;
    scheduleResultFileSizeUpdate();
}

void ScreenshotEditorWindowController::scheduleResultFileSizeUpdate() {
    resultFileSizeTask_.cancel();
    if (canvas_->isPresentationInteractionActive() || closed_)
        return; // the end of the drag asks again
    const ScreenshotOutputOptions options = outputOptions_;
    resultFileSizeTask_.start([this, options](CancellationToken token) { return estimateFileSize(options, token); });
}

QCoro::Task<> ScreenshotEditorWindowController::estimateFileSize(ScreenshotOutputOptions options,
                                                                 CancellationToken token) {
    QPointer<ScreenshotEditorWindowController> self(this);
    const bool waited = co_await Clock::shared().sleep(250, token);
    if (!waited || !self || token.isCancelled() || !(self->outputOptions_ == options))
        co_return;
    // Once the window has closed or the picture has changed, the estimate holds the last references to
    // a render and its bytes: the pool lets go of them as it ends, whichever way it ends.
    struct Held {
        std::optional<ScreenshotEditorOutputCache::RenderEntry> entry;
        std::optional<QByteArray> bytes;
        ~Held() { BackgroundThread::releaseOnPool(std::pair(std::move(entry), std::move(bytes))); }
    } held;
    QCoro::Task<std::optional<ScreenshotEditorOutputCache::RenderEntry>> rendering =
        self->outputCache_->renderedImageAsync();
    held.entry = co_await std::move(rendering);
    const std::optional<ScreenshotEditorOutputCache::RenderEntry>& entry = held.entry;
    if (!self || token.isCancelled() || !(self->outputOptions_ == options))
        co_return;
    if (!entry) {
        self->toolbar_->resultFileSizeText = QStringLiteral("Unavailable");
        self->toolbar_->outputOptionsView()->setResultFileSize(QStringLiteral("Unavailable"), true);
        self->toolbar_->updateOutputButton();
        co_return;
    }
    ++self->estimatesStarted_;
    const double scale = self->document_->imageScale();
    QFuture<std::optional<QByteArray>> encoding =
        QtConcurrent::run(&BackgroundThread::pool(), [image = entry->image, options, scale, token] {
            if (token.isCancelled())
                return std::optional<QByteArray>();
            return CaptureImageEncoding::encodeImage(image, options, scale);
        });
    co_await encoding;
    // Taken out of the future, whose watcher would otherwise hold the bytes until a later turn.
    held.bytes = encoding.takeResult();
    const std::optional<QByteArray>& bytes = held.bytes;
    if (!self || token.isCancelled() || !(self->outputOptions_ == options) || !bytes)
        co_return; // a late result for older options never overwrites a newer one
    self->outputCache_->storeEncodedData(*bytes, *entry, options);
    const QString text = formattedSize(bytes->size());
    self->toolbar_->resultFileSizeText = text;
    self->toolbar_->outputOptionsView()->setResultFileSize(text, false);
    self->toolbar_->updateOutputButton();
}

void ScreenshotEditorWindowController::zoomOut() {
    isAutoFitting_ = false;
    setZoom(std::round((canvas_->magnification() - 0.1) * 1000) / 1000);
}

void ScreenshotEditorWindowController::zoomIn() {
    isAutoFitting_ = false;
    setZoom(std::round((canvas_->magnification() + 0.1) * 1000) / 1000);
}

void ScreenshotEditorWindowController::fitToWindow() {
    isAutoFitting_ = true;
    zoomToFit();
}

void ScreenshotEditorWindowController::confirmDelete() {
    if (!historySessionID_)
        return;
    if (!AppPreferences::screenshotEditorDeleteConfirmationEnabled()) {
        deleteHistorySession();
        return;
    }
    std::pair<bool, bool> answer{false, false};
    if (askToDelete) {
        answer = askToDelete();
    } else {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete This Screenshot?"),
                        QStringLiteral("Delete This Screenshot?"), QMessageBox::NoButton, window_.get());
        box.setInformativeText(QStringLiteral("This permanently removes the screenshot from History and deletes its "
                                              "cached image from this computer. Exported copies are not affected."));
        QPushButton* remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        // Return never deletes: Cancel is the default.
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.setWindowModality(Qt::WindowModal);
        auto* check = new QCheckBox(QStringLiteral("Do not show this warning again"), &box);
        box.setCheckBox(check);
        box.exec();
        answer = std::make_pair(box.clickedButton() == static_cast<QAbstractButton*>(remove), check->isChecked());
    }
    if (!answer.first)
        return;
    if (answer.second)
        AppPreferences::defaults().setValue(
            QString::fromLatin1(AppPreferences::screenshotEditorDeleteConfirmationEnabledKey), false);
    deleteHistorySession();
}

void ScreenshotEditorWindowController::deleteHistorySession() {
    const HistoryStore* store = CaptureEngine::shared().historyStore();
    QString error;
    if (!store) {
        error = QStringLiteral("Screenshot history is unavailable.");
    } else {
        try {
            store->deleteSession(*historySessionID_);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (!error.isEmpty()) {
        if (!askToDelete) // tests answer the question themselves and read the trace
            QMessageBox::warning(window_.get(), QStringLiteral("Screenshot Not Deleted"), error);
        debugTrace(QStringLiteral("[Glintframe] editor delete failed: ") + error);
        return;
    }
    closeWindow();
}
