#pragma once

#include <QApplication>
#include <algorithm>
#include <ctime>
#include <utility>

// Times each event the UI thread handles from its event loop, one by one: a step is one delivery, the
// unit in which the thread can be held. Counted in the thread's own processor time, so that a busy
// machine taking the processor away mid-step does not lengthen it.
class StepTimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const double start = threadMs();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        longestMs_ = std::max(longestMs_, threadMs() - start);
        return handled;
    }
    // The longest step since the last call.
    double takeLongestMs() { return std::exchange(longestMs_, 0); }
    static double threadMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

private:
    int depth_ = 0;
    double longestMs_ = 0;
};

inline StepTimingApplication& application() {
    return *static_cast<StepTimingApplication*>(QCoreApplication::instance());
}
