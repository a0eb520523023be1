// The commands that finish a screenshot in the editor (copy, save, upload, AI, chat, delete), the
// handlers of the panels' changes, the zoom steps and the estimate of the result file size.
#include "editor/ScreenshotEditorWindowController.h"

#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureImageEncoding.h"
#include "cloud/CloudAuthManager.h"
#include "editor/ScreenshotEditorBottomBarView.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorOutputCache.h"
#include "editor/ScreenshotEditorOutputOptionsView.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "history/HistoryStore.h"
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
    if (historySessionID_)
        CaptureEngine::shared().updateHistorySession(*historySessionID_, image, exportedPath, outputOptions_, bytes,
                                                     document_->imageScale());
}

void ScreenshotEditorWindowController::copyOutput() {
    canvas_->commitTextEditing(false);
    const std::optional<ScreenshotEditorOutputCache::EncodedOutput> output = outputCache_->encodedData(outputOptions_);
    if (!output)
        return;
    CaptureDelivery::copyImageToPasteboard(output->entry.image, outputOptions_, output->data, document_->imageScale());
    writeBack(output->entry.image, output->data);
    window_->setWindowTitle(QStringLiteral("Glintframe — Copied"));
    closeWindow();
}

void ScreenshotEditorWindowController::saveOutput() {
    if (saving_ || closed_)
        return; // one save at a time; the spinner on the button says it is under way
    canvas_->commitTextEditing(false);
    saving_ = true;
    toolbar_->setSaving(true);
    window_->setWindowTitle(QStringLiteral("Glintframe — Saving…"));
    saveTask_.start([this](CancellationToken token) { return saveInBackground(token); });
}

QCoro::Task<> ScreenshotEditorWindowController::saveInBackground(CancellationToken token) {
    QPointer<ScreenshotEditorWindowController> self(this);
    const ScreenshotOutputOptions options = outputOptions_;
    // The picture as it is now, rendered on the pool.
    QCoro::Task<std::optional<ScreenshotEditorOutputCache::RenderEntry>> rendering = outputCache_->renderedImageAsync();
    const std::optional<ScreenshotEditorOutputCache::RenderEntry> rendered = co_await std::move(rendering);
    if (!self || token.isCancelled())
        co_return;
    if (!rendered) {
        self->endSaving();
        co_return; // nothing could be rendered: the editor stays as it was
    }
    const ScreenshotEditorOutputCache::RenderEntry& entry = *rendered;
    const double scale = document_->imageScale();
    // Bytes the size estimate made for this very picture are used as they are.
    std::optional<QByteArray> held;
    if (const auto& encoded = outputCache_->encoded();
        encoded && encoded->key == entry.key && encoded->options == options)
        held = encoded->data;
    // Encoding a large picture takes seconds: it runs on the pool, and with it the PNG that goes on the
    // clipboard beside a JPEG, WebP, HEIC or TIFF.
    const QImage image = entry.image;
    QFuture<std::pair<std::optional<QByteArray>, std::optional<QByteArray>>> encoding =
        QtConcurrent::run([image, options, scale, held] {
            std::optional<QByteArray> bytes = held ? held : CaptureImageEncoding::encodeImage(image, options, scale);
            std::optional<QByteArray> png;
            if (bytes && options.format != ScreenshotOutputFormat::png)
                png = CaptureImageEncoding::encodeImage(
                    image, {ScreenshotOutputFormat::png, ScreenshotCompression::none}, scale);
            return std::make_pair(bytes, png);
        });
    const std::pair<std::optional<QByteArray>, std::optional<QByteArray>> encoded = co_await encoding;
    if (!self || token.isCancelled())
        co_return;
    self->endSaving();
    const std::optional<QByteArray>& bytes = encoded.first;
    if (bytes)
        self->outputCache_->storeEncodedData(*bytes, entry, options);
    // A failed write keeps the editor open: the user sees why on the status HUD and loses no edit.
    const std::optional<QString> path = CaptureDelivery::writeToSaveFolder(bytes, options);
    if (!path)
        co_return;
    CaptureDelivery::copyImageToPasteboard(image, options, bytes, scale, encoded.second);
    self->writeBack(image, bytes, *path);
    CaptureDelivery::showSaved(*path);
    self->window_->setWindowTitle(QStringLiteral("Glintframe — Saved"));
    self->closeWindow();
}

void ScreenshotEditorWindowController::endSaving() {
    saving_ = false;
    toolbar_->setSaving(false);
    const ScreenshotEditorDocument::OutputSize size = document_->outputSize();
    window_->setWindowTitle(windowTitle(size.width, size.height, document_->imageScale()));
}

void ScreenshotEditorWindowController::uploadOutput(std::optional<CloudShareVisibility> visibility) {
    canvas_->commitTextEditing(false);
    if (const std::optional<CloudShareRequirement> requirement = CloudAuthManager::uploadRequirement()) {
        QPointer<ScreenshotEditorWindowController> self(this);
        toolbar_->showUploadRequirement(requirement->title, requirement->message, requirement->actionTitle, [self] {
            if (self && self->onOpenSettings)
                self->onOpenSettings(QStringLiteral("account"));
        });
        return;
    }
    // The edit is kept in the history first, so a failed upload loses nothing.
    const std::optional<QImage> image = finishWithOutput();
    if (!image)
        return;
    const double scale = document_->imageScale();
    const ScreenshotOutputOptions options = outputOptions_;
    CaptureEngine::shared().startActiveCapture(
        [image = *image, options, visibility, scale](CancellationToken token) -> QCoro::Task<> {
            co_await CaptureDelivery::shared().shareToCloud(image, options, visibility, scale, token);
        });
}

std::optional<QImage> ScreenshotEditorWindowController::finishWithOutput() {
    canvas_->commitTextEditing(false);
    const std::optional<ScreenshotEditorOutputCache::EncodedOutput> output = outputCache_->encodedData(outputOptions_);
    if (!output)
        return std::nullopt;
    writeBack(output->entry.image, output->data);
    closeWindow();
    return output->entry.image;
}

void ScreenshotEditorWindowController::deliverOutput(const CaptureOutputMode& mode) {
    const std::optional<QImage> image = finishWithOutput();
    if (!image)
        return;
    const double scale = document_->imageScale();
    const std::optional<QString> session = historySessionID_;
    auto body = [image = *image, mode, session, scale](CancellationToken token) -> QCoro::Task<> {
        const QString captureType = QStringLiteral("editor");
        co_await CaptureDelivery::shared().deliverCapture(image, mode, session, scale, captureType, token, true);
    };
    if (mode.isStoppable())
        CaptureEngine::shared().startActiveCapture(body);
    else
        CaptureEngine::shared().startFinishingOutput(body);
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
    QCoro::Task<std::optional<ScreenshotEditorOutputCache::RenderEntry>> rendering =
        self->outputCache_->renderedImageAsync();
    const std::optional<ScreenshotEditorOutputCache::RenderEntry> entry = co_await std::move(rendering);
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
    const QImage image = entry->image;
    QFuture<std::optional<QByteArray>> encoding = QtConcurrent::run([image, options, scale, token] {
        if (token.isCancelled())
            return std::optional<QByteArray>();
        return CaptureImageEncoding::encodeImage(image, options, scale);
    });
    const std::optional<QByteArray> bytes = co_await encoding;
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
