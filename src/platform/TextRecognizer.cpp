#include "platform/TextRecognizer.h"

#include "platform/BackgroundThread.h"
#include "platform/FreedMemory.h"
#include "platform/TesseractLibrary.h"
#include "platform/TextLineFinder.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {
using Mode = TextRecognizer::Mode;

// Line height (letters with ascenders and descenders, in pixels) that each mode enlarges small text
// to: Tesseract reads letters a few times taller than ordinary 1x interface text best.
constexpr int kTargetLineHeight[] = {/*fast*/ 36, /*accurate*/ 52};
constexpr double kMaxLineScale = 4.0;
constexpr int kMaxThreads = 8;

int modeIndex(Mode mode) {
    return mode == Mode::fast ? 0 : 1;
}

// Small text is enlarged to the mode's line height; text that is tall enough is left as it is.
double lineScale(const QRect& region, Mode mode) {
    return std::clamp(double(kTargetLineHeight[modeIndex(mode)]) / std::max(1, region.height()), 1.0, kMaxLineScale);
}

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tesseract parallelises with OpenMP, whose busy-waiting threads collapse when the other cores are
// busy. Lines are recognised in parallel here already, so each thread asks OpenMP for one thread.
// The runtime comes with Tesseract; it is looked up there rather than linked so that nothing else depends on it.
void limitOpenMPThreads(const TesseractLibrary& tess) {
    if (tess.omp_set_dynamic)
        tess.omp_set_dynamic(1);
    if (tess.omp_set_num_threads)
        tess.omp_set_num_threads(1);
}

// Engines and results exist only once the library is loaded, so their deleters find it loaded.
struct EngineDeleter {
    void operator()(TessBaseAPI* api) const { TesseractLibrary::get()->TessBaseAPIDelete(api); }
};
struct ResultIteratorDeleter {
    void operator()(TessResultIterator* it) const { TesseractLibrary::get()->TessResultIteratorDelete(it); }
};
struct TextDeleter {
    void operator()(char* text) const { TesseractLibrary::get()->TessDeleteText(text); }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineDeleter>;

Engine loadEngine(const TesseractLibrary& tess, Mode mode) {
    Engine api(tess.TessBaseAPICreate());
    if (!api)
        return nullptr;
    // Dictionaries can only be switched off when the engine loads.
    const bool correct = mode == Mode::accurate;
    char systemDictionary[] = "load_system_dawg", frequentWords[] = "load_freq_dawg";
    char on[] = "1", off[] = "0";
    char* names[] = {systemDictionary, frequentWords};
    char* values[] = {correct ? on : off, correct ? on : off};
    if (tess.TessBaseAPIInit4(api.get(), nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, names, values,
                              std::size(names), false) != 0)
        return nullptr;
    // Each region is a few lines of one text block; its polarity is made dark on light beforehand, so
    // the engine need not try every line inverted as well.
    tess.TessBaseAPISetPageSegMode(api.get(), tesseract::PSM_SINGLE_BLOCK);
    tess.TessBaseAPISetVariable(api.get(), "tessedit_do_invert", "0");
    tess.TessBaseAPISetVariable(api.get(), "debug_file", "/dev/null");
    return api;
}

// Loaded engines of one mode: each is used by one thread at a time and put back for the next call.
class EnginePool {
public:
    Engine acquire(const TesseractLibrary& tess, Mode mode) {
        {
            QMutexLocker lock(&mutex_);
            if (!idle_.empty()) {
                auto engine = std::move(idle_.back().engine);
                idle_.pop_back();
                return engine;
            }
            ++loaded_;
        }
        Engine engine = loadEngine(tess, mode);
        if (!engine) {
            QMutexLocker lock(&mutex_);
            --loaded_;
        }
        return engine;
    }

    void release(Engine engine) {
        if (!engine)
            return;
        TesseractLibrary::get()->TessBaseAPIClear(engine.get());
        QMutexLocker lock(&mutex_);
        idle_.push_back({std::move(engine), nowMs()});
    }

    void releaseIdle(qint64 idleMs) {
        std::vector<Idle> freed;
        {
            QMutexLocker lock(&mutex_);
            const qint64 now = nowMs();
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (now - it->since >= idleMs) {
                    freed.push_back(std::move(*it));
                    it = idle_.erase(it);
                    --loaded_;
                } else {
                    ++it;
                }
            }
        }
        // Freeing a model takes a moment: outside the lock, and off the thread that asked (the UI's).
        if (!freed.empty())
            BackgroundThread::pool().start([engines = std::make_shared<std::vector<Idle>>(std::move(freed))] {
                engines->clear();
                // The dictionaries outlive the engines in a cache of the library's own; with the last
                // engine gone they are only memory (only those no engine uses are freed).
                if (TextRecognizer::loadedEngineCount() == 0)
                    TesseractLibrary::get()->TessBaseAPIClearPersistentCache(
                        nullptr); // the library's own: no engine needed
            });
    }

    int loaded() const {
        QMutexLocker lock(&mutex_);
        return loaded_;
    }

    // Milliseconds until the next engine may be freed: the oldest idle one's remaining time, the whole
    // idle time while all are busy; -1 when none is loaded.
    qint64 nextReleaseInMs(qint64 idleMs) const {
        QMutexLocker lock(&mutex_);
        if (loaded_ == 0)
            return -1;
        if (idle_.empty())
            return idleMs;
        qint64 oldest = idle_.front().since;
        for (const Idle& i : idle_)
            oldest = std::min(oldest, i.since);
        return std::max<qint64>(0, oldest + idleMs - nowMs());
    }

private:
    struct Idle {
        Engine engine;
        qint64 since = 0;
    };
    mutable QMutex mutex_;
    std::vector<Idle> idle_;
    int loaded_ = 0;
};

EnginePool& pool(Mode mode) {
    // Never destroyed: a background pass may still be reading while the process exits.
    static EnginePool* pools = new EnginePool[2];
    return pools[modeIndex(mode)];
}

// After work, a timer on the application's thread frees each mode's engines once they have been idle
// for that mode's time, and looks again while any engine is left.
void releaseIdleEnginesOfEachMode() {
    pool(Mode::fast).releaseIdle(TextRecognizer::idleReleaseMs(Mode::fast));
    pool(Mode::accurate).releaseIdle(TextRecognizer::idleReleaseMs(Mode::accurate));
}

qint64 nextReleaseInMs() {
    qint64 next = -1;
    for (Mode mode : {Mode::fast, Mode::accurate}) {
        const qint64 in = pool(mode).nextReleaseInMs(TextRecognizer::idleReleaseMs(mode));
        if (in >= 0)
            next = next < 0 ? in : std::min(next, in);
    }
    return next;
}

void scheduleIdleRelease() {
    static std::atomic<bool> scheduled{false};
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || scheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(app, [] {
        const qint64 in = nextReleaseInMs();
        if (in < 0) {
            scheduled = false;
            return;
        }
        // A little late rather than early, so that one look frees what is due.
        QTimer::singleShot(int(in) + 250, QCoreApplication::instance(), [] {
            scheduled = false;
            const int before = TextRecognizer::loadedEngineCount();
            releaseIdleEnginesOfEachMode();
            if (TextRecognizer::loadedEngineCount() < before)
                FreedMemory::releaseSoon(); // a model is tens of megabytes the allocator would keep
            scheduleIdleRelease();
        });
    });
}

// The region cut out as dark text on a light background, enlarged as far as its letters need and
// framed by a margin of its own background.
QImage preparedRegion(const QImage& gray, const QRect& region, Mode mode) {
    const QImage crop = gray.copy(region);
    // The background is what the region's edge shows most.
    int histogram[256] = {};
    auto count = [&](int x, int y) { ++histogram[crop.constScanLine(y)[x]]; };
    for (int x = 0; x < crop.width(); ++x) {
        count(x, 0);
        count(x, crop.height() - 1);
    }
    for (int y = 0; y < crop.height(); ++y) {
        count(0, y);
        count(crop.width() - 1, y);
    }
    const int background = int(std::max_element(std::begin(histogram), std::end(histogram)) - std::begin(histogram));
    const bool invert = background < 128;

    const double scale = lineScale(region, mode);
    const QSize scaled(qRound(crop.width() * scale), qRound(crop.height() * scale));
    const int margin = std::max(8, scaled.height() / 3);
    QImage out(scaled.width() + 2 * margin, scaled.height() + 2 * margin, QImage::Format_Grayscale8);
    out.fill(invert ? 255 - background : background);
    const QImage body = scale > 1.01 ? crop.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : crop;
    for (int y = 0; y < body.height(); ++y) {
        const uchar* from = body.constScanLine(y);
        uchar* to = out.scanLine(y + margin) + margin;
        for (int x = 0; x < body.width(); ++x)
            to[x] = invert ? uchar(255 - from[x]) : from[x];
    }
    return out;
}

QStringList recognizeRegion(const TesseractLibrary& tess, TessBaseAPI* api, const QImage& prepared, double scale,
                            bool& failed) {
    tess.TessBaseAPISetImage(api, prepared.constBits(), prepared.width(), prepared.height(), 1,
                             int(prepared.bytesPerLine()));
    tess.TessBaseAPISetSourceResolution(api, qRound(96 * scale));
    QStringList lines;
    if (tess.TessBaseAPIRecognize(api, nullptr) != 0) {
        failed = true;
        return lines;
    }
    std::unique_ptr<TessResultIterator, ResultIteratorDeleter> it(tess.TessBaseAPIGetIterator(api));
    if (it) {
        do {
            std::unique_ptr<char, TextDeleter> text(
                tess.TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            const QString line = QString::fromUtf8(text.get()).simplified();
            if (!line.isEmpty())
                lines << line;
        } while (tess.TessResultIteratorNext(it.get(), tesseract::RIL_TEXTLINE));
    }
    return lines;
}
} // namespace

QList<QRect> TextRecognizer::findTextLines(const QImage& image) {
    return TextLineFinder::find(image.convertToFormat(QImage::Format_Grayscale8));
}

QString TextRecognizer::recognize(const QImage& image, Mode mode) {
    if (image.isNull() || image.width() < 3 || image.height() < 3)
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const QList<QRect> regions = TextLineFinder::find(gray);
    if (regions.isEmpty())
        return {};
    const TesseractLibrary* tess = TesseractLibrary::get();
    if (!tess)
        throw TextRecognitionError(
            QStringLiteral("Text recognition is not available: the Tesseract library could not be loaded."));

    std::vector<QStringList> results(size_t(regions.size()));
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false}, unavailable{false};
    auto work = [&] {
        limitOpenMPThreads(*tess);
        EnginePool& engines = pool(mode);
        Engine api = engines.acquire(*tess, mode);
        if (!api) {
            unavailable = true;
            return;
        }
        for (qsizetype i = next++; i < regions.size() && !failed; i = next++) {
            const QRect& r = regions.at(i);
            bool regionFailed = false;
            results[size_t(i)] =
                recognizeRegion(*tess, api.get(), preparedRegion(gray, r, mode), lineScale(r, mode), regionFailed);
            if (regionFailed)
                failed = true;
        }
        engines.release(std::move(api));
    };
    // The calling thread works too; helpers inherit its scheduling priority.
    const int threads = int(std::min<qsizetype>({kMaxThreads, qsizetype(QThread::idealThreadCount()), regions.size()}));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    scheduleIdleRelease();

    if (unavailable && next.load() < regions.size())
        throw TextRecognitionError(
            QStringLiteral("Text recognition is not available: the English language data could not be loaded."));
    if (failed)
        throw TextRecognitionError(QStringLiteral("The text in this image could not be recognised."));
    QStringList lines;
    for (const QStringList& r : results)
        lines << r;
    return lines.join(QLatin1Char('\n'));
}

int TextRecognizer::loadedEngineCount() {
    return loadedEngineCount(Mode::fast) + loadedEngineCount(Mode::accurate);
}

int TextRecognizer::loadedEngineCount(Mode mode) {
    return pool(mode).loaded();
}

qint64 TextRecognizer::idleReleaseMs(Mode mode) {
    return mode == Mode::fast ? kIdleReleaseMs : kAccurateIdleReleaseMs;
}

void TextRecognizer::releaseIdleEngines(qint64 idleMs) {
    pool(Mode::fast).releaseIdle(idleMs);
    pool(Mode::accurate).releaseIdle(idleMs);
}
