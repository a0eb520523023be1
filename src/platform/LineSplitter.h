#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>
#include <limits>

// Splits a byte stream that arrives in pieces into lines (line feed removed, and a carriage return
// before it). The buffer keeps a read offset and a scan position, so a long stream costs time in
// proportion to its length however it is cut: no line is removed from the front one by one, and a long
// line arriving a byte at a time is not rescanned from its start.
//
// With a line cap, a line longer than the cap is dropped whole: feed() answers false for the chunk in
// which it went over, its bytes are let go at once, and splitting resumes after its line feed.
class LineSplitter {
public:
    LineSplitter() = default;
    explicit LineSplitter(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Calls onLine(QByteArrayView) for each complete line in order. The view is valid during the call.
    // False when a line went over the cap in this chunk.
    template <typename OnLine> bool feed(QByteArrayView chunk, OnLine&& onLine) {
        bool withinCap = true;
        if (skipping_) {
            const void* hit = std::memchr(chunk.data(), '\n', size_t(chunk.size()));
            if (!hit)
                return true;
            skipping_ = false;
            chunk = chunk.sliced(static_cast<const char*>(hit) - chunk.data() + 1);
        }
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
            if (nl - start_ > maxLineBytes_)
                withinCap = false;
            else
                onLine(QByteArrayView(data + start_, end - start_));
            start_ = scan_ = nl + 1;
        }
        if (size - start_ > maxLineBytes_) {
            withinCap = false;
            skipping_ = true;
            start_ = scan_ = size;
        }
        compact();
        return withinCap;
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
        skipping_ = false;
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
    qsizetype maxLineBytes_ = std::numeric_limits<qsizetype>::max();
    bool skipping_ = false; // inside a line that went over the cap, until its line feed
};
