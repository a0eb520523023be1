#pragma once

#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QString>
#include <algorithm>
#include <ctime>
#include <deque>
#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

// The UI thread's processor time as the kernel's profiler samples it: every quarter of a millisecond the
// thread spends running, a sample with the time. Its own processor clock is no measure on a virtual
// machine: it keeps counting while the host has taken the processor away (a spinner's frame read 17 ms
// of processor time with samples for 1.5 ms), and can even leap ahead of the wall clock. Samples come
// only while the thread really runs.
class ThreadSamples {
public:
    static constexpr double kPeriodMs = 0.25;

    // Starts sampling the calling thread; nothing when the kernel does not allow it.
    static void startForThisThread() {
        ThreadSamples*& current = instance();
        if (current)
            return;
        auto* made = new ThreadSamples;
        if (made->open())
            current = made;
        else
            delete made;
    }
    // The samples of the calling thread, when it is the one sampled.
    static ThreadSamples* forThisThread() {
        ThreadSamples* current = instance();
        return current && current->tid_ == ::gettid() ? current : nullptr;
    }
    static uint64_t nowNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
    }
    // The thread's processor time from `fromNs` (CLOCK_MONOTONIC) until now, in ms.
    double msSince(uint64_t fromNs) {
        drain();
        const auto first = std::lower_bound(times_.begin(), times_.end(), fromNs);
        return double(times_.end() - first) * kPeriodMs;
    }

private:
    static ThreadSamples*& instance() {
        static ThreadSamples* current = nullptr;
        return current;
    }
    bool open() {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_SOFTWARE;
        attr.config = PERF_COUNT_SW_CPU_CLOCK;
        attr.sample_period = uint64_t(kPeriodMs * 1e6);
        attr.sample_type = PERF_SAMPLE_TIME;
        attr.use_clockid = 1;
        attr.clockid = CLOCK_MONOTONIC;
        attr.exclude_hv = 1;
        fd_ = int(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ < 0)
            return false;
        pageSize_ = size_t(::sysconf(_SC_PAGESIZE));
        mapped_ = ::mmap(nullptr, pageSize_ * (1 + kDataPages), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (mapped_ == MAP_FAILED) {
            ::close(fd_);
            return false;
        }
        tid_ = ::gettid();
        return true;
    }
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
            }
            tail += header.size;
        }
        __atomic_store_n(&meta->data_tail, tail, __ATOMIC_RELEASE);
        // A minute back is more than any step lasts.
        const uint64_t horizon = nowNs() > 60'000'000'000u ? nowNs() - 60'000'000'000u : 0;
        while (!times_.empty() && times_.front() < horizon)
            times_.pop_front();
    }
    static constexpr size_t kDataPages = 256; // 1 MB: 65,000 samples between two reads
    int fd_ = -1;
    void* mapped_ = nullptr;
    size_t pageSize_ = 0;
    pid_t tid_ = 0;
    std::deque<uint64_t> times_;
};

// A span of the UI thread's work in its own processor time, so that a busy machine taking the processor
// away mid-step does not lengthen it: the profiler's samples of the thread (ThreadSamples) where it is
// sampled, else its processor clock, never more than the span's wall time.
class StepClock {
public:
    StepClock() : samples_(ThreadSamples::forThisThread()), startNs_(ThreadSamples::nowNs()), cpu_(cpuMs()) {}
    double elapsedMs() const {
        if (samples_)
            return samples_->msSince(startNs_);
        return std::min(cpuMs() - cpu_, double(ThreadSamples::nowNs() - startNs_) / 1e6);
    }

private:
    static double cpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    ThreadSamples* samples_;
    uint64_t startNs_;
    double cpu_;
};

// Times each event the UI thread handles from its event loop, one by one: a step is one delivery, the
// unit in which the thread can be held (see StepClock).
class StepTimingApplication : public QApplication {
public:
    StepTimingApplication(int& argc, char** argv) : QApplication(argc, argv) { ThreadSamples::startForThisThread(); }

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            if (event->type() != QEvent::Paint) {
                const bool handled = QApplication::notify(receiver, event);
                --depth_;
                return handled;
            }
            // Paints run inside a window's update: how many, their time (a paint within a paint counted
            // once), and the longest one names the widget that drew.
            const char* painted = receiver->metaObject()->className();
            const StepClock clock;
            ++paintDepth_;
            const bool handled = QApplication::notify(receiver, event);
            --paintDepth_;
            --depth_;
            const double took = clock.elapsedMs();
            if (paintDepth_ == 0) {
                ++stepPaints_;
                stepPaintsMs_ += took;
            }
            if (took > stepPaintMs_) {
                stepPaintMs_ = took;
                stepPaintClass_ = painted;
            }
            return handled;
        }
        stepPaintMs_ = 0;
        stepPaintsMs_ = 0;
        stepPaints_ = 0;
        // Read before the delivery: it may delete the receiver.
        const char* receiverClass = receiver->metaObject()->className();
        const QEvent::Type type = event->type();
        const StepClock clock;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const double took = clock.elapsedMs();
        if (took > longestMs_) {
            longestMs_ = took;
            longestWhat_ = describe(receiverClass, type);
            if (stepPaintMs_ > 0)
                longestWhat_ += QStringLiteral(" (%1 paints, %2 ms in all; the longest %3 ms, %4)")
                                    .arg(stepPaints_)
                                    .arg(stepPaintsMs_, 0, 'f', 1)
                                    .arg(stepPaintMs_, 0, 'f', 1)
                                    .arg(QString::fromLatin1(stepPaintClass_));
        }
        return handled;
    }
    // The longest step since the last call.
    double takeLongestMs() { return std::exchange(longestMs_, 0); }
    // What that step delivered: the event's type and its receiver's class.
    QString longestWhat() const { return longestWhat_; }
    // A step the caller ran itself, outside the event loop.
    void noteStep(double ms, const QString& what) {
        if (ms > longestMs_) {
            longestMs_ = ms;
            longestWhat_ = what;
        }
    }

private:
    static QString describe(const char* receiverClass, QEvent::Type type) {
        const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        return QStringLiteral("%1 to %2")
            .arg(name ? QString::fromLatin1(name) : QString::number(type), QString::fromLatin1(receiverClass));
    }
    QString longestWhat_;
    double stepPaintMs_ = 0;
    double stepPaintsMs_ = 0;
    int stepPaints_ = 0;
    int paintDepth_ = 0;
    const char* stepPaintClass_ = "";
    int depth_ = 0;
    double longestMs_ = 0;
};

inline StepTimingApplication& application() {
    return *static_cast<StepTimingApplication*>(QCoreApplication::instance());
}
