#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>

// Splits a byte stream that arrives in pieces into lines (line feed removed, and a carriage return
// before it). The buffer keeps a read offset and a scan position, so a long stream costs time in
// proportion to its length however it is cut: no line is removed from the front one by one, and a long
// line arriving a byte at a time is not rescanned from its start.
class LineSplitter {
public:
    // Calls onLine(QByteArrayView) for each complete line in order. The view is valid during the call.
    template <typename OnLine> void feed(QByteArrayView chunk, OnLine&& onLine) {
        buffer_.append(chunk.data(), chunk.size());
        const char* data = buffer_.constData();
        const qsizetype size = buffer_.size();
        while (scan_ < size) {
            const void* hit = std::memchr(data + scan_, '\n', size_t(size - scan_));
            if (!hit) {
                scan_ = size;
                break;
            }
            const qsizetype nl = static_cast<const char*>(hit) - data;
            qsizetype end = nl;
            if (end > start_ && data[end - 1] == '\r')
                --end;
            onLine(QByteArrayView(data + start_, end - start_));
            start_ = scan_ = nl + 1;
        }
        compact();
    }

    // The rest after the last line feed, as a last line when it is not empty.
    template <typename OnLine> void finish(OnLine&& onLine) {
        if (start_ < buffer_.size()) {
            qsizetype end = buffer_.size();
            if (buffer_.at(end - 1) == '\r')
                --end;
            onLine(QByteArrayView(buffer_.constData() + start_, end - start_));
        }
        buffer_.clear();
        start_ = scan_ = 0;
    }

    // Bytes of the incomplete line held.
    qsizetype pendingSize() const { return buffer_.size() - start_; }

private:
    // Drops consumed bytes only when they are at least half the buffer: amortised linear.
    void compact() {
        if (start_ == 0)
            return;
        if (start_ == buffer_.size()) {
            buffer_.resize(0);
            start_ = scan_ = 0;
        } else if (start_ * 2 >= buffer_.size()) {
            buffer_.remove(0, start_);
            scan_ -= start_;
            start_ = 0;
        }
    }

    QByteArray buffer_;
    qsizetype start_ = 0; // first byte of the current line
    qsizetype scan_ = 0;  // bytes before this hold no line feed
};
