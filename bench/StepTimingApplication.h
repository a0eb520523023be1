#pragma once

#include "ProfilerSamples.h"

#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QString>
#include <algorithm>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <utility>

// The UI thread's profiler samples (ProfilerSamples), every quarter of a millisecond it runs: its own
// processor clock is no measure on a virtual machine (a spinner's frame read 17 ms of processor time with
// samples for 1.5 ms).
class ThreadSamples {
public:
    // Starts sampling the calling thread; nothing when the kernel does not allow it.
    static void startForThisThread() {
        std::unique_ptr<ThreadSamples>& current = instance();
        if (current)
            return;
        auto made = std::make_unique<ThreadSamples>();
        if (made->samples_.ok())
            current = std::move(made);
    }
    // The samples of the calling thread, when it is the one sampled.
    static ThreadSamples* forThisThread() {
        ThreadSamples* current = instance().get();
        return current && current->tid_ == ::gettid() ? current : nullptr;
    }
    static uint64_t nowNs() { return ProfilerSamples::nowNs(); }
    // The thread's processor time from `fromNs` (CLOCK_MONOTONIC) until now, in ms.
    double msSince(uint64_t fromNs) { return samples_.msSince(fromNs); }

private:
    static std::unique_ptr<ThreadSamples>& instance() {
        static std::unique_ptr<ThreadSamples> current;
        return current;
    }
    ProfilerSamples samples_{0, 0.25};
    pid_t tid_ = ::gettid();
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
