// Encoding a capture in each output format at 1080p and 4K on screenshot-like content (flat panels,
// text), time and bytes, against the same library called directly with the same settings.
#include "ScreenshotLikeImage.h"
#include "capture/output/CaptureImageEncoding.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstring>
#include <libheif/heif.h>
#include <webp/encode.h>

namespace {

// Times the same picture through CaptureImageEncoding and through Qt, libwebp or libheif called
// directly. The formats function registers the combinations of format, compression and height;
// BM_Encode reads them back through state.range, encodes both ways in each iteration and reports
// mean times, sizes and a ratio. Both pictures are drawn on the first call here, which BM_Encode
// makes ahead of its loop, so drawing them is not measured. Any height other than 1080 gives the
// 4K picture.
const QImage& content(int height) {
    static const QImage hd = screenshotLike(1920, 1080);
    static const QImage uhd = screenshotLike(3840, 2160);
    return height == 1080 ? hd : uhd;
}

QByteArray qtDirect(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Hands the pixels to libwebp unconverted, so the image must have 32 bits per pixel with its bytes
// in the order blue, green, red, alpha. The quality counts only for the lossy call.
QByteArray webpDirect(const QImage& image, float quality, bool lossless) {
    uint8_t* out = nullptr;
    const size_t n = lossless ? WebPEncodeLosslessBGRA(image.constBits(), image.width(), image.height(),
                                                       int(image.bytesPerLine()), &out)
                              : WebPEncodeBGRA(image.constBits(), image.width(), image.height(),
                                               int(image.bytesPerLine()), quality, &out);
    // The QByteArray copies the data, so libwebp's buffer can be released straight after; the
    // library allocated it, so it goes back through WebPFree.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    return bytes;
}

// Write callback for libheif: userdata is the QByteArray that heifDirect passes to
// heif_context_write, and appending keeps earlier pieces if the output arrives in several calls.
heif_error append(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

QByteArray heifDirect(const QImage& source, int quality) {
    // Three bytes per pixel match the interleaved RGB plane made below. The conversion counts
    // towards the library's measured time.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, quality);
    heif_image* img = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    // Rows are copied one by one because QImage and libheif each choose their own row padding: a
    // 1920-pixel row has 5760 bytes of pixels, whatever either stride is.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + y * stride, image.constScanLine(y), size_t(image.width()) * 3);
    heif_context_encode_image(ctx, img, encoder, nullptr, nullptr);
    QByteArray bytes;
    heif_writer writer{1, append};
    heif_context_write(ctx, &writer, &bytes);
    heif_image_release(img);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return bytes;
}

// One iteration encodes with the capture encoder and with the library directly; the counters give
// both times, both sizes and the ratio.
void BM_Encode(benchmark::State& state) {
    const auto format = static_cast<ScreenshotOutputFormat>(state.range(0));
    const auto compression = static_cast<ScreenshotCompression>(state.range(1));
    const QImage& image = content(int(state.range(2)));
    const double factor = CaptureImageEncoding::compressionFactor(compression);
    // The factor becomes a whole-number quality for the direct calls: 0.75 gives 75.
    const int quality = int(factor * 100);
    double oursNs = 0, libNs = 0;
    qsizetype oursBytes = 0, libBytes = 0;
    QElapsedTimer timer;
    bool oursFirst = true;
    for (auto _ : state) {
        // The first encoding of an iteration pays for warming the allocator; take turns.
        auto runOurs = [&] {
            timer.start();
            const auto ours = CaptureImageEncoding::encodeImage(image, {format, compression}, 1.0);
            oursNs += double(timer.nsecsElapsed());
            // Sizes are overwritten, not summed, so the counters show the last iteration; a failed
            // encoding shows as 0.
            oursBytes = ours ? ours->size() : 0;
        };
        auto runLibrary = [&] {
            timer.start();
            QByteArray direct;
            switch (format) {
            case ScreenshotOutputFormat::png:
                // A quality of -1 leaves the writer at its default setting.
                direct = qtDirect(image, "png", -1);
                break;
            case ScreenshotOutputFormat::jpeg:
                direct = qtDirect(image, "jpeg", quality);
                break;
            case ScreenshotOutputFormat::tiff:
                direct = qtDirect(image, "tiff", -1);
                break;
            case ScreenshotOutputFormat::webp:
                direct = webpDirect(image, float(quality), compression == ScreenshotCompression::none);
                break;
            case ScreenshotOutputFormat::heic:
                direct = heifDirect(image, quality);
                break;
            }
            libNs += double(timer.nsecsElapsed());
            libBytes = direct.size();
        };
        if (oursFirst) {
            runOurs();
            runLibrary();
        } else {
            runLibrary();
            runOurs();
        }
        oursFirst = !oursFirst;
    }
    const double n = double(state.iterations());
    // Summed nanoseconds become mean milliseconds: 80,000,000 ns over 4 iterations is 20 ms. The
    // benchmark's own time column covers both encodings together, so the split is only visible in
    // these counters.
    state.counters["ours_ms"] = oursNs / n / 1e6;
    state.counters["lib_ms"] = libNs / n / 1e6;
    state.counters["ratio"] = oursNs / libNs;
    state.counters["ours_KB"] = double(oursBytes) / 1024;
    state.counters["lib_KB"] = double(libBytes) / 1024;
    const QString label = rawValue(format) + QLatin1Char('/') + rawValue(compression) + QLatin1Char('/') +
                          QString::number(state.range(2)) + QLatin1Char('p');
    state.SetLabel(label.toStdString());
}

void formats(benchmark::internal::Benchmark* b) {
    using F = ScreenshotOutputFormat;
    using C = ScreenshotCompression;
    const std::pair<F, C> cases[] = {{F::png, C::none},   {F::jpeg, C::light}, {F::jpeg, C::high}, {F::webp, C::none},
                                     {F::webp, C::light}, {F::heic, C::light}, {F::tiff, C::none}};
    // Seven cases at two heights make 14 runs. The order inside Args must match the range indices
    // that BM_Encode reads.
    for (int height : {1080, 2160})
        for (const auto& [f, c] : cases)
            b->Args({int(f), int(c), height});
}
// With 4 iterations each side goes first twice.
BENCHMARK(BM_Encode)->Apply(formats)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv) {
    // Must come before QGuiApplication, which picks its platform plugin when it is constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
