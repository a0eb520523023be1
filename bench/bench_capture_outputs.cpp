// From a confirmed selection to what the user gets: the clipboard holding the image (copy) and the
// file on disk (save), through the real output step (history session with its image file, encoding,
// clipboard, file), at 1080p and 4K on screenshot-like content. The baseline in the same run is the
// bare PNG encode of the same image with QImage::save into a QBuffer: the floor any output pays.
#include "ScratchHome.h"
#include "ScreenshotLikeImage.h"
#include "capture/engine/CaptureOutputDispatcher.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "core/AppPreferences.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "platform/Clipboard.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"
#include "ui/ActionStatusHUD.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcorotask.h>

namespace {

const QImage& content(int height) {
    static const QImage hd = screenshotLike(1920, 1080);
    static const QImage uhd = screenshotLike(3840, 2160);
    return height == 1080 ? hd : uhd;
}

// Notes when the bytes reached the clipboard; the clipboard itself is the system's.
class TimedClipboard final : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>& entries) override {
        readyNs = timer ? timer->nsecsElapsed() : 0;
        bytes = entries.isEmpty() ? 0 : entries.constFirst().data.size();
    }
    void setText(const QString&) override {}
    const QElapsedTimer* timer = nullptr;
    qint64 readyNs = 0;
    qsizetype bytes = 0;
};

class SilentSounds final : public SoundPlayer {
public:
    bool playThemeSound(const QString&, const QString&) override { return true; }
};

// Everything the output step touches lives in one temporary folder for the run.
struct Workspace {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    TimedClipboard clipboard;
    SilentSounds sounds;

    Workspace() {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        UserDefaults::setStandardForTesting(defaults.get());
        Clipboard::setSharedForTesting(&clipboard);
        SoundPlayer::setSharedForTesting(&sounds);
        QDir().mkpath(saveFolder());
        CaptureSaveLocationManager::setSaveDirectory(saveFolder());
        history = HistoryService::atPath(dir.filePath(QStringLiteral("history.sqlite")));
        CaptureDelivery::shared().setHistory(history.get());
        CaptureDelivery::shared().track = [](const QString&, const QVariantMap&) {};
    }
    std::unique_ptr<HistoryService> history;
    QString saveFolder() const { return dir.filePath(QStringLiteral("Saved")); }
    void clearSaved() const {
        QDir folder(saveFolder());
        for (const QString& name : folder.entryList(QDir::Files))
            folder.remove(name);
    }
};

Workspace* workspace = nullptr;

qint64 baselineNs(const QImage& image, const char* format, QElapsedTimer& timer, qsizetype* size) {
    timer.start();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    const qint64 ns = timer.nsecsElapsed();
    *size = bytes.size();
    return ns;
}

// range(0): 0 copy (confirm → clipboard bytes ready), 1 save (confirm → file written); range(1): height;
// range(2): 0 PNG, 1 JPEG as the chosen format (the baseline encodes the same format directly).
void BM_ConfirmToOutput(benchmark::State& state) {
    const bool save = state.range(0) == 1;
    const bool jpeg = state.range(2) == 1;
    AppPreferences::setScreenshotOutputFormat(jpeg ? ScreenshotOutputFormat::jpeg : ScreenshotOutputFormat::png);
    const char* baselineFormat = jpeg ? "JPEG" : "PNG";
    const QImage& image = content(int(state.range(1)));
    CaptureOutputRequest request;
    request.image = image;
    request.scale = 1.0;
    request.rect = QRectF(QPointF(0, 0), QSizeF(image.size()));
    const CaptureOutputMode mode = save ? CaptureOutputMode::save() : CaptureOutputMode::copy();

    double oursNs = 0, baseNs = 0;
    qsizetype oursBytes = 0, baseBytes = 0;
    QElapsedTimer timer;
    workspace->clipboard.timer = &timer;
    bool oursFirst = true;
    for (auto _ : state) {
        auto runOurs = [&] {
            workspace->clipboard.readyNs = 0;
            timer.start();
            QCoro::waitFor(CaptureOutputDispatcher::handleCapture(request, mode, CancellationToken()));
            // Copy is done once the clipboard has the bytes; save once the file is written and reported.
            const qint64 ns = save ? timer.nsecsElapsed() : workspace->clipboard.readyNs;
            oursNs += double(ns);
            state.SetIterationTime(double(ns) / 1e9);
            oursBytes = workspace->clipboard.bytes;
        };
        auto runBaseline = [&] { baseNs += double(baselineNs(image, baselineFormat, timer, &baseBytes)); };
        if (oursFirst) {
            runOurs();
            runBaseline();
        } else {
            runBaseline();
            runOurs();
        }
        oursFirst = !oursFirst;
        state.PauseTiming();
        workspace->clearSaved();
        ActionStatusHUD::shared().dismiss();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursNs / n / 1e6;
    state.counters["direct_encode_ms"] = baseNs / n / 1e6;
    state.counters["ratio"] = oursNs / baseNs;
    state.counters["ours_KB"] = double(oursBytes) / 1024;
    state.counters["direct_KB"] = double(baseBytes) / 1024;
    state.SetLabel(std::string(save ? "confirm->file" : "confirm->clipboard") + "/" + std::to_string(state.range(1)) +
                   "p/" + baselineFormat);
}
BENCHMARK(BM_ConfirmToOutput)
    ->ArgsProduct({{0, 1}, {1080, 2160}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarksInWorkspace(argc, argv, workspace, [] {
        UserDefaults::setStandardForTesting(nullptr);
        Clipboard::setSharedForTesting(nullptr);
        SoundPlayer::setSharedForTesting(nullptr);
    });
}
