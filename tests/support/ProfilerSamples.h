#pragma once

// A thread's processor time as the kernel's profiler samples it: a sample, stamped on the monotonic clock,
// for each period the thread spends running. A virtual machine's kernel goes on counting a thread's
// processor time while the host has taken the processor away from the whole machine (here a thread's
// processor clock even leaps ahead of the wall clock); samples come only while the thread really runs.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

class ProfilerSamples {
public:
    // Samples thread `tid` (0: the calling thread) every `periodMs` of its running; nothing when the kernel
    // does not allow it (see ok()).
    ProfilerSamples(pid_t tid, double periodMs) : periodMs_(periodMs) {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_SOFTWARE;
        attr.config = PERF_COUNT_SW_CPU_CLOCK;
        attr.sample_period = uint64_t(periodMs * 1e6);
        attr.sample_type = PERF_SAMPLE_TIME;
        attr.use_clockid = 1;
        attr.clockid = CLOCK_MONOTONIC;
        attr.exclude_hv = 1;
        fd_ = int(::syscall(SYS_perf_event_open, &attr, tid, -1, -1, 0));
        if (fd_ < 0)
            return;
        pageSize_ = size_t(::sysconf(_SC_PAGESIZE));
        void* mapped = ::mmap(nullptr, pageSize_ * (1 + kDataPages), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        mapped_ = mapped;
    }
    ~ProfilerSamples() {
        if (mapped_)
            ::munmap(mapped_, pageSize_ * (1 + kDataPages));
        if (fd_ >= 0)
            ::close(fd_);
    }
    ProfilerSamples(const ProfilerSamples&) = delete;
    ProfilerSamples& operator=(const ProfilerSamples&) = delete;

    bool ok() const { return mapped_ != nullptr; }

    static uint64_t nowNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
    }
    // The sampled processor time since sampling began, in ms; -1 when the thread is not sampled.
    double totalMs() {
        if (!ok())
            return -1;
        drain();
        return double(total_) * periodMs_;
    }
    // The sampled processor time from `fromNs` (the monotonic clock, at most a minute back) until now, in ms.
    double msSince(uint64_t fromNs) {
        if (!ok())
            return 0;
        drain();
        uint64_t count = 0;
        for (auto at = times_.rbegin(); at != times_.rend() && *at >= fromNs; ++at)
            ++count;
        return double(count) * periodMs_;
    }

private:
    // Reads the samples the kernel has written since the last call.
    void drain() {
        auto* meta = static_cast<perf_event_mmap_page*>(mapped_);
        const auto* data = static_cast<const unsigned char*>(mapped_) + pageSize_;
        const uint64_t size = uint64_t(pageSize_) * kDataPages;
        const uint64_t head = __atomic_load_n(&meta->data_head, __ATOMIC_ACQUIRE);
        uint64_t tail = meta->data_tail;
        const auto copy = [&](uint64_t at, void* to, size_t bytes) {
            for (size_t i = 0; i < bytes; ++i)
                static_cast<unsigned char*>(to)[i] = data[(at + i) % size];
        };
        while (tail < head) {
            perf_event_header header{};
            copy(tail, &header, sizeof header);
            if (header.size == 0)
                break;
            if (header.type == PERF_RECORD_SAMPLE) {
                uint64_t time = 0;
                copy(tail + sizeof header, &time, sizeof time);
                times_.push_back(time);
                ++total_;
            } else if (header.type == PERF_RECORD_LOST) {
                uint64_t lost[2] = {}; // id, count
                copy(tail + sizeof header, lost, sizeof lost);
                total_ += lost[1];
            }
            tail += header.size;
        }
        __atomic_store_n(&meta->data_tail, tail, __ATOMIC_RELEASE);
        const uint64_t now = nowNs();
        const uint64_t horizon = now > kKeptNs ? now - kKeptNs : 0;
        while (!times_.empty() && times_.front() < horizon)
            times_.pop_front();
    }
    static constexpr size_t kDataPages = 256;            // 1 MB: tens of thousands of samples between reads
    static constexpr uint64_t kKeptNs = 60'000'000'000u; // a minute back is more than any span asked about
    double periodMs_;
    int fd_ = -1;
    void* mapped_ = nullptr;
    size_t pageSize_ = 0;
    uint64_t total_ = 0;
    std::deque<uint64_t> times_;
};
