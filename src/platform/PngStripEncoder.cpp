#include "platform/PngStripEncoder.h"

#include <QColorSpace>
#include <QImage>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <zlib.h>

namespace {

// About half a megabyte of filtered bytes per strip: 12 strips at 1080p and 48 at 4K keep eight cores
// busy, and each strip is long enough that starting a new deflate stream costs well under 1 % in size.
constexpr qsizetype stripTargetBytes = 512 * 1024;
// deflate's window: a strip primed with this much of what precedes it compresses as if it were not cut.
constexpr qsizetype windowBytes = 32 * 1024;

// --- pixels to PNG rows -------------------------------------------------------------------------------

int pngChannels(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGB888:
        return 3;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return 4;
    default:
        return 0;
    }
}

// One row of straight-alpha pixels in the PNG's byte order (R, G, B[, A]).
void convertRow(const QImage& image, int y, uint8_t* out) {
    const int w = image.width();
    const uchar* line = image.constScanLine(y);
    switch (image.format()) {
    case QImage::Format_RGB32: {
        const auto* px = reinterpret_cast<const QRgb*>(line);
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = uint8_t(qRed(px[x]));
            out[1] = uint8_t(qGreen(px[x]));
            out[2] = uint8_t(qBlue(px[x]));
        }
        break;
    }
    case QImage::Format_ARGB32: {
        const auto* px = reinterpret_cast<const QRgb*>(line);
        for (int x = 0; x < w; ++x, out += 4) {
            const QRgb p = px[x];
            out[0] = uint8_t(qRed(p));
            out[1] = uint8_t(qGreen(p));
            out[2] = uint8_t(qBlue(p));
            out[3] = uint8_t(qAlpha(p));
        }
        break;
    }
    case QImage::Format_RGBX8888:
        for (int x = 0; x < w; ++x, out += 3)
            std::memcpy(out, line + 4 * x, 3);
        break;
    case QImage::Format_RGBA8888:
        std::memcpy(out, line, size_t(w) * 4);
        break;
    case QImage::Format_RGB888:
        std::memcpy(out, line, size_t(w) * 3);
        break;
    default:
        break;
    }
}

// --- row filters --------------------------------------------------------------------------------------

// The usual heuristic: try all five filters and keep the one whose output, read as signed bytes, has the
// smallest sum of magnitudes. Ties keep the earlier filter, so the choice is deterministic.
struct RowFilter {
    int bpp;
    qsizetype length;
    std::vector<uint8_t> candidate[5];

    RowFilter(int bytesPerPixel, qsizetype rowLength) : bpp(bytesPerPixel), length(rowLength) {
        for (auto& c : candidate)
            c.resize(size_t(rowLength));
    }

    static uint32_t magnitude(uint8_t v) { return uint32_t(std::abs(int(int8_t(v)))); }

    // The four predictions of the bytes after the first pixel, and the five filters' costs added to costs.
    // The candidate rows never overlap the input rows, and saying so lets the compiler use vectors.
    static void predictAll(const uint8_t* __restrict raw, const uint8_t* __restrict prior, uint8_t* __restrict sub,
                           uint8_t* __restrict up, uint8_t* __restrict avg, uint8_t* __restrict paeth, int bpp,
                           qsizetype n, uint32_t* costs) {
        uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        for (qsizetype i = bpp; i < n; ++i) {
            const int x = raw[i], a = raw[i - bpp], b = prior[i], c = prior[i - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            // Selected with masks, not branches, so the loop runs on vectors.
            const int nearestOfBC = c + ((b - c) & -int(pb <= pc));
            const int takeA = -int((pa <= pb) & (pa <= pc));
            const int predicted = (a & takeA) | (nearestOfBC & ~takeA);
            const uint8_t s = uint8_t(x - a), u = uint8_t(x - b), v = uint8_t(x - ((a + b) >> 1)),
                          p = uint8_t(x - predicted);
            sub[i] = s;
            up[i] = u;
            avg[i] = v;
            paeth[i] = p;
            c0 += magnitude(uint8_t(x));
            c1 += magnitude(s);
            c2 += magnitude(u);
            c3 += magnitude(v);
            c4 += magnitude(p);
        }
        costs[0] += c0;
        costs[1] += c1;
        costs[2] += c2;
        costs[3] += c3;
        costs[4] += c4;
    }

    // Writes the filter type byte and the filtered row to out (length + 1 bytes). One pass computes all
    // four predictions and their costs.
    void filter(const uint8_t* raw, const uint8_t* prior, uint8_t* out) {
        const qsizetype n = length;
        uint8_t* sub = candidate[1].data();
        uint8_t* up = candidate[2].data();
        uint8_t* avg = candidate[3].data();
        uint8_t* paeth = candidate[4].data();
        uint32_t costs[5] = {};
        for (qsizetype i = 0; i < bpp; ++i) {
            sub[i] = raw[i];
            up[i] = uint8_t(raw[i] - prior[i]);
            avg[i] = uint8_t(raw[i] - (prior[i] >> 1));
            paeth[i] = up[i];
            costs[0] += magnitude(raw[i]);
            costs[1] += magnitude(sub[i]);
            costs[2] += magnitude(up[i]);
            costs[3] += magnitude(avg[i]);
            costs[4] += magnitude(paeth[i]);
        }
        predictAll(raw, prior, sub, up, avg, paeth, bpp, n, costs);
        int best = 0;
        for (int f = 1; f < 5; ++f)
            if (costs[f] < costs[best])
                best = f;
        out[0] = uint8_t(best);
        std::memcpy(out + 1, best == 0 ? raw : candidate[best].data(), size_t(n));
    }
};

// --- one strip ------------------------------------------------------------------------------------------

struct Layout {
    int channels = 0;
    qsizetype rowLength = 0;   // pixel bytes of one row
    qsizetype filteredRow = 0; // with the filter type byte
    int rowsPerStrip = 0;
    int stripCount = 0;
    int primingRows = 0; // rows before a strip whose filtered bytes prime its window
};

Layout layoutFor(const QImage& image) {
    Layout l;
    l.channels = pngChannels(image.format());
    l.rowLength = qsizetype(image.width()) * l.channels;
    l.filteredRow = l.rowLength + 1;
    l.rowsPerStrip = int(std::clamp<qsizetype>(stripTargetBytes / l.filteredRow, 1, image.height()));
    l.stripCount = (image.height() + l.rowsPerStrip - 1) / l.rowsPerStrip;
    l.primingRows = int((windowBytes + l.filteredRow - 1) / l.filteredRow);
    return l;
}

struct Strip {
    QByteArray payload; // the IDAT data of this strip (the zlib header in the first one)
    uLong adler = 0;    // of the strip's filtered bytes
    qsizetype filteredLength = 0;
    uLong crc = 0; // of "IDAT" followed by the payload
    bool ok = false;
};

// One worker's tools: a deflate stream reused from strip to strip and its row buffers.
class StripWorker {
public:
    StripWorker(const QImage& image, const Layout& layout)
        : image_(image), layout_(layout),
          filter_(layout.channels, layout.rowLength), rows_{std::vector<uint8_t>(size_t(layout.rowLength)),
                                                            std::vector<uint8_t>(size_t(layout.rowLength))} {}
    ~StripWorker() {
        if (streamReady_)
            deflateEnd(&stream_);
    }
    StripWorker(const StripWorker&) = delete;
    StripWorker& operator=(const StripWorker&) = delete;

    void encode(int index, Strip& strip) {
        const int firstRow = index * layout_.rowsPerStrip;
        const int endRow = std::min(image_.height(), firstRow + layout_.rowsPerStrip);
        const int primeFrom = std::max(0, firstRow - layout_.primingRows);
        filterRows(primeFrom, endRow);
        const qsizetype primeLength = qsizetype(firstRow - primeFrom) * layout_.filteredRow;
        const uint8_t* data = filtered_.data() + primeLength;
        strip.filteredLength = qsizetype(endRow - firstRow) * layout_.filteredRow;
        strip.adler = adler32_z(adler32(0, nullptr, 0), data, size_t(strip.filteredLength));
        const bool first = index == 0;
        const bool last = index == layout_.stripCount - 1;
        if (!prepareStream())
            return;
        if (primeLength > 0) {
            const qsizetype dictionaryLength = std::min(primeLength, windowBytes);
            if (deflateSetDictionary(&stream_, data - dictionaryLength, uInt(dictionaryLength)) != Z_OK)
                return;
        }
        const qsizetype header = first ? 2 : 0;
        strip.payload.resize(header + qsizetype(deflateBound(&stream_, uLong(strip.filteredLength))) + 16);
        auto* out = reinterpret_cast<uint8_t*>(strip.payload.data());
        if (first) {
            // CMF: deflate with a 32 KiB window; FLG: the level hint, made a multiple of 31 with CMF.
            const int levelHint = PngStripEncoder::compressionLevel >= 7   ? 3
                                  : PngStripEncoder::compressionLevel >= 6 ? 2
                                  : PngStripEncoder::compressionLevel >= 2 ? 1
                                                                           : 0;
            out[0] = 0x78;
            const int flg = levelHint << 6;
            out[1] = uint8_t(flg + (31 - (0x78 * 256 + flg) % 31) % 31);
        }
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = uInt(strip.filteredLength);
        stream_.next_out = out + header;
        stream_.avail_out = uInt(strip.payload.size() - header);
        // A sync flush ends the strip on a byte boundary without marking the last block, so the next
        // strip's blocks simply follow; only the last strip finishes the stream.
        const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (stream_.avail_in != 0 || (last ? result != Z_STREAM_END : result != Z_OK))
            return;
        strip.payload.resize(header + qsizetype(stream_.total_out));
        strip.crc = crc32_z(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4),
                            reinterpret_cast<const Bytef*>(strip.payload.constData()), size_t(strip.payload.size()));
        strip.ok = true;
    }

private:
    bool prepareStream() {
        if (streamReady_)
            return deflateReset(&stream_) == Z_OK;
        std::memset(&stream_, 0, sizeof stream_);
        streamReady_ =
            deflateInit2(&stream_, PngStripEncoder::compressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return streamReady_;
    }

    void filterRows(int from, int to) {
        filtered_.resize(size_t(qsizetype(to - from) * layout_.filteredRow));
        const int firstSourceRow = std::max(0, from - 1);
        const QImage source = straightAlphaRows(firstSourceRow, to);
        std::vector<uint8_t>* prior = &rows_[0];
        std::vector<uint8_t>* current = &rows_[1];
        if (from > 0)
            convertRow(source, from - 1 - firstSourceRow, prior->data());
        else
            std::fill(prior->begin(), prior->end(), uint8_t(0));
        for (int y = from; y < to; ++y) {
            convertRow(source, y - firstSourceRow, current->data());
            filter_.filter(current->data(), prior->data(),
                           filtered_.data() + qsizetype(y - from) * layout_.filteredRow);
            std::swap(prior, current);
        }
    }

    // Rows [from, to) of the image with straight alpha. Premultiplied rows are converted by Qt, so the
    // colours stored are exactly those Qt's own writer would store.
    QImage straightAlphaRows(int from, int to) const {
        const QImage view(image_.constScanLine(from), image_.width(), to - from, image_.bytesPerLine(),
                          image_.format());
        switch (image_.format()) {
        case QImage::Format_ARGB32_Premultiplied:
            return view.convertToFormat(QImage::Format_ARGB32);
        case QImage::Format_RGBA8888_Premultiplied:
            return view.convertToFormat(QImage::Format_RGBA8888);
        default:
            return view;
        }
    }

    const QImage& image_;
    const Layout& layout_;
    RowFilter filter_;
    std::vector<uint8_t> rows_[2];
    std::vector<uint8_t> filtered_;
    z_stream stream_{};
    bool streamReady_ = false;
};

// --- running strips on every core ----------------------------------------------------------------------

// Threads of their own, so an encode never waits behind unrelated work in the global pool; they end
// after a few idle seconds, so an idle program holds none.
QThreadPool& stripPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

struct StripJob {
    const QImage& image;
    const Layout& layout;
    std::vector<Strip>& strips;
    const int count;
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::condition_variable allDone;

    StripJob(const QImage& i, const Layout& l, std::vector<Strip>& s)
        : image(i), layout(l), strips(s), count(int(s.size())) {}

    // Takes strips until none is left. The caller runs this too, so the encode finishes even when every
    // pool thread is busy elsewhere.
    void work() {
        std::unique_ptr<StripWorker> worker;
        for (int index = next++; index < count; index = next++) {
            if (!worker)
                worker = std::make_unique<StripWorker>(image, layout);
            worker->encode(index, strips[size_t(index)]);
            if (++finished == count) {
                const std::lock_guard lock(mutex);
                allDone.notify_all();
            }
        }
    }

    void waitForAll() {
        std::unique_lock lock(mutex);
        allDone.wait(lock, [&] { return finished.load() == count; });
    }
};

void encodeStrips(const QImage& image, const Layout& layout, std::vector<Strip>& strips) {
    auto job = std::make_shared<StripJob>(image, layout, strips);
    const int helpers = std::min(int(strips.size()) - 1, stripPool().maxThreadCount());
    for (int i = 0; i < helpers; ++i) {
        // A helper that starts after the last strip was taken returns at once; the shared job keeps
        // what it reads alive until then, but it touches image and strips only while strips remain.
        stripPool().start([job] { job->work(); });
    }
    job->work();
    job->waitForAll();
}

// --- file layout -------------------------------------------------------------------------------------

void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    out.append(reinterpret_cast<const char*>(length), 4);
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    uchar crc[4];
    qToBigEndian<quint32>(
        quint32(crc32_z(0, reinterpret_cast<const Bytef*>(out.constData() + typeAt), size_t(data.size() + 4))), crc);
    out.append(reinterpret_cast<const char*>(crc), 4);
}

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray headerChunk(const QImage& image, int channels) {
    QByteArray data = bigEndian32(quint32(image.width())) + bigEndian32(quint32(image.height()));
    data.append(char(8));                     // bit depth
    data.append(char(channels == 4 ? 6 : 2)); // RGBA or RGB
    data.append(3, char(0));                  // deflate, adaptive filtering, not interlaced
    return data;
}

// 72 dots per inch per point, in dots per metre.
QByteArray resolutionChunk(const QImage& image, const QSizeF& pointSize) {
    int x = image.dotsPerMeterX(), y = image.dotsPerMeterY();
    if (pointSize.width() > 0 && pointSize.height() > 0) {
        const double metresPerPoint = 0.0254 / 72.0;
        x = std::max(1, int(std::lround(image.width() / (pointSize.width() * metresPerPoint))));
        y = std::max(1, int(std::lround(image.height() / (pointSize.height() * metresPerPoint))));
    }
    if (x <= 0 || y <= 0)
        return {};
    QByteArray data = bigEndian32(quint32(x)) + bigEndian32(quint32(y));
    data.append(char(1)); // unit: metre
    return data;
}

QByteArray colourProfileChunk(const QImage& image) {
    if (!image.colorSpace().isValid())
        return {};
    const QByteArray profile = image.colorSpace().iccProfile();
    if (profile.isEmpty())
        return {};
    uLongf packedLength = compressBound(uLong(profile.size()));
    QByteArray packed(qsizetype(packedLength), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                  reinterpret_cast<const Bytef*>(profile.constData()), uLong(profile.size()), 9) != Z_OK)
        return {};
    packed.resize(qsizetype(packedLength));
    QByteArray data("ICC profile");
    data.append(char(0)); // end of the name
    data.append(char(0)); // deflate
    return data + packed;
}

} // namespace

bool PngStripEncoder::handles(const QImage& image) {
    return !image.isNull() && pngChannels(image.format()) > 0 && image.textKeys().isEmpty();
}

std::optional<QByteArray> PngStripEncoder::encode(const QImage& image, const QSizeF& pointSize) {
    if (!handles(image) || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const Layout layout = layoutFor(image);
    std::vector<Strip> strips(size_t(layout.stripCount));
    encodeStrips(image, layout, strips);

    uLong adler = adler32(0, nullptr, 0);
    qsizetype total = 64;
    for (const Strip& strip : strips) {
        if (!strip.ok)
            return std::nullopt;
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.filteredLength));
        total += strip.payload.size() + 12;
    }
    // The stream's checksum closes the last strip.
    Strip& last = strips.back();
    const QByteArray trailer = bigEndian32(quint32(adler));
    last.payload.append(trailer);
    last.crc = crc32_z(last.crc, reinterpret_cast<const Bytef*>(trailer.constData()), 4);

    const QByteArray profile = colourProfileChunk(image);
    const QByteArray resolution = resolutionChunk(image, pointSize);
    QByteArray out;
    out.reserve(total + profile.size());
    out.append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", headerChunk(image, layout.channels));
    if (!profile.isEmpty())
        appendChunk(out, "iCCP", profile);
    if (!resolution.isEmpty())
        appendChunk(out, "pHYs", resolution);
    for (const Strip& strip : strips) {
        out.append(bigEndian32(quint32(strip.payload.size())));
        out.append("IDAT", 4);
        out.append(strip.payload);
        out.append(bigEndian32(quint32(strip.crc)));
    }
    appendChunk(out, "IEND", {});
    return out;
}
