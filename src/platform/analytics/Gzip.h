#pragma once

#include <QByteArray>
#include <optional>

// gzip (RFC 1952) framing over zlib, for compressed request bodies.
namespace Gzip {
QByteArray compress(const QByteArray& data);
// None when the input is not a complete gzip stream or would inflate beyond maxBytes.
std::optional<QByteArray> decompress(const QByteArray& data, qsizetype maxBytes = 64 * 1024 * 1024);
} // namespace Gzip
