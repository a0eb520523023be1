#include "platform/TextRecognizer.h"

#include <QMutex>
#include <dlfcn.h>
#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace {
// Beyond this many pixels the upscale is reduced: recognition time grows with the area.
constexpr double kMaxScaledPixels[] = {/*fast*/ 9.0e6, /*accurate*/ 2.0e7};
constexpr double kPreferredScale[] = {/*fast*/ 2.0, /*accurate*/ 3.0};

// Tesseract parallelises with OpenMP, whose busy-waiting threads collapse when the other cores are
// busy (a build, a video call): recognition then takes minutes instead of seconds. Recognition is a
// background chore here, so the calling thread asks OpenMP for one thread. The runtime comes with
// Tesseract; it is looked up rather than linked so that nothing else depends on it.
void limitOpenMPThreads() {
    using SetInt = void (*)(int);
    static const auto setNumThreads = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    static const auto setDynamic = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
    if (setDynamic)
        setDynamic(1);
    if (setNumThreads)
        setNumThreads(1);
}

struct Engine {
    QMutex mutex;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool failed = false;
};

Engine& engine(TextRecognizer::Mode mode) {
    static Engine engines[2];
    return engines[mode == TextRecognizer::Mode::fast ? 0 : 1];
}

// Loads the engine of a mode on first use (under the engine's lock).
tesseract::TessBaseAPI* loadedEngine(Engine& e, TextRecognizer::Mode mode) {
    if (e.api)
        return e.api.get();
    if (e.failed)
        return nullptr;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries can only be switched off when the engine loads.
    std::vector<std::string> names, values;
    const bool correct = mode == TextRecognizer::Mode::accurate;
    names = {"load_system_dawg", "load_freq_dawg"};
    values = {correct ? "1" : "0", correct ? "1" : "0"};
    if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        e.failed = true;
        return nullptr;
    }
    // Screenshots are not pages: text sits in scattered blocks (toolbars, lists, dialogs). Automatic
    // layout analysis keeps lines whole where sparse-text mode would cut them into fragments.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("debug_file", "/dev/null");
    e.api = std::move(api);
    return e.api.get();
}
} // namespace

double TextRecognizer::scaleFactor(const QSize& size, Mode mode) {
    const int i = mode == Mode::fast ? 0 : 1;
    const double pixels = double(size.width()) * size.height();
    if (pixels <= 0)
        return 1.0;
    double scale = kPreferredScale[i];
    if (pixels * scale * scale > kMaxScaledPixels[i])
        scale = std::sqrt(kMaxScaledPixels[i] / pixels);
    return std::max(1.0, scale);
}

QString TextRecognizer::recognize(const QImage& image, Mode mode) {
    if (image.isNull() || image.width() < 3 || image.height() < 3)
        return {};
    const double scale = scaleFactor(image.size(), mode);
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (scale > 1.01)
        gray = gray.scaled(qRound(gray.width() * scale), qRound(gray.height() * scale), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);

    Engine& e = engine(mode);
    QMutexLocker lock(&e.mutex);
    limitOpenMPThreads();
    tesseract::TessBaseAPI* api = loadedEngine(e, mode);
    if (!api)
        throw TextRecognitionError(
            QStringLiteral("Text recognition is not available: the English language data could not be loaded."));
    api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api->SetSourceResolution(qRound(96 * scale));
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        throw TextRecognitionError(QStringLiteral("The text in this image could not be recognised."));
    }
    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            const QString line = QString::fromUtf8(text.get()).simplified();
            if (!line.isEmpty())
                lines << line;
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
    return lines.join(QLatin1Char('\n'));
}
