/*
 * Both directions run a z_stream of their own from init to end, so calls share no state.
 * Compression finishes in one pass into a buffer sized up front; decompression collects fixed-size
 * chunks, as the input's length does not tell the output's.
 */
#include "platform/analytics/Gzip.h"

#include <zlib.h>

namespace Gzip {
QByteArray compress(const QByteArray& data) {
    z_stream stream{};
    // 15 window bits + 16 selects the gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // deflateBound gives the worst case for this stream, so the single Z_FINISH call needs no loop
    // for more room.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return {};
    out.resize(written);
    return out;
}

std::optional<QByteArray> decompress(const QByteArray& data, qsizetype maxBytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        if (out.size() > maxBytes) {
            // Overwrites even Z_STREAM_END, so a stream that ends just past the limit is refused
            // too.
            rc = Z_MEM_ERROR;
            break;
        }
        // Input used up with room left in the buffer means a truncated stream: rc stays Z_OK and
        // the result is nullopt. A full buffer goes round again, since zlib may still hold output.
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}
} // namespace Gzip
