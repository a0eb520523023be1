// PNG encoding of screenshots at 1080p and 4K: the capture encoder (strips filtered and deflated on every
// core) against Qt's PNG writer and libpng called directly with its defaults, on the same image in the
// same run. Counters: milliseconds and kilobytes of each, and ours relative to Qt's.
#include "ScreenshotLikeImage.h"
#include "capture/output/CaptureImageEncoding.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QThread>
#include <benchmark/benchmark.h>
#include <png.h>

namespace {

const QImage& content(int height) {
    static const QImage hd = screenshotLike(1920, 1080);
    static const QImage uhd = screenshotLike(3840, 2160);
    return height == 1080 ? hd : uhd;
}

QByteArray viaQt(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// libpng with its defaults (level 6, adaptive filters), fed the B, G, R, X rows as they are.
QByteArray viaLibpng(const QImage& image) {
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, appendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

void BM_PngEncode(benchmark::State& state) {
    const QImage& image = content(int(state.range(0)));
    double oursNs = 0, qtNs = 0, libpngNs = 0;
    qsizetype oursBytes = 0, qtBytes = 0, libpngBytes = 0;
    QElapsedTimer timer;
    int turn = 0;
    for (auto _ : state) {
        // Take turns at going first, so no one always pays for a cold allocator.
        for (int k = 0; k < 3; ++k) {
            const int which = (turn + k) % 3;
            timer.start();
            if (which == 0) {
                const auto bytes = CaptureImageEncoding::encodeImage(
                    image, {ScreenshotOutputFormat::png, ScreenshotCompression::none}, 1.0);
                oursNs += double(timer.nsecsElapsed());
                oursBytes = bytes ? bytes->size() : 0;
            } else if (which == 1) {
                const QByteArray bytes = viaQt(image);
                qtNs += double(timer.nsecsElapsed());
                qtBytes = bytes.size();
            } else {
                const QByteArray bytes = viaLibpng(image);
                libpngNs += double(timer.nsecsElapsed());
                libpngBytes = bytes.size();
            }
        }
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursNs / n / 1e6;
    state.counters["qt_ms"] = qtNs / n / 1e6;
    state.counters["libpng_ms"] = libpngNs / n / 1e6;
    state.counters["speedup_vs_qt"] = qtNs / oursNs;
    state.counters["ours_KB"] = double(oursBytes) / 1024;
    state.counters["qt_KB"] = double(qtBytes) / 1024;
    state.counters["libpng_KB"] = double(libpngBytes) / 1024;
    state.counters["size_vs_qt"] = double(oursBytes) / double(qtBytes);
    state.SetLabel(std::to_string(state.range(0)) + "p, " + std::to_string(QThread::idealThreadCount()) + " cores");
}
BENCHMARK(BM_PngEncode)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
