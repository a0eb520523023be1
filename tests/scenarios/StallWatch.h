#pragma once

// How long the program keeps its user waiting, measured from outside as a window manager measures it:
// every 10 ms each of the program's windows is sent the window manager's ping (_NET_WM_PING), which the
// program answers from its event loop. A late answer is a UI thread held by something.

#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace Scenario {

// Each figure is the program's own share of a wait. The machine's share is left out: the time the UI
// thread, or the program's X event reader, Qt's D-Bus thread, the X server or Qt's raster helper threads it waits on
// (or the watch itself, reading the answer), spent ready to run but without a processor (the kernel counts it) as far
// as other processes kept the processors busy (what the program's own workers took from them stays the program's), and
// what the fresh pages it touched cost beyond a desktop's price for them (a virtual machine can map memory ten times
// slower, and slower still while it is busy: the watch times fresh pages of its own while it runs); and the X server's
// work while the harness read the screen (HarnessXWork); and, on a virtual machine, the processor time the kernel
// counted to the UI thread or the X server while the host had the processor (the profiler took no sample of it), within
// what other processes took. Tests run side by side on a busy machine; a user's computer does not.
struct PingAnswers {
    int answered = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double longestMs = 0;       // the longest wait for an answer, pings still unanswered at the end included
    double longestQueuedMs = 0; // the machine's share of that wait, not counted in it
    QString longestWindow;      // the title of the window that kept it waiting longest
    // Each wait longer than half the limit: when it began (seconds on the monotonic clock, as `perf
    // record -k monotonic` stamps its samples), how long it was, and which window.
    struct Wait {
        double since = 0;
        double ms = 0;
        double queuedMs = 0;
        QString window;
        // What the UI thread and the X server were doing while it lasted, read every round of pings:
        // their state (running or ready, sleeping, waiting for the disk) and where in the kernel a
        // sleeping one waited, with how many rounds each was seen.
        QString doing;
    };
    QList<Wait> longWaits;
    QString summary() const;
};

class StallWatch {
public:
    explicit StallWatch(qint64 pid);
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // Pings answered so far (a check can wait for the watch to have found the program's windows).
    int answeredSoFar() const;

    // Stops pinging and answers what was measured since the start.
    PingAnswers stop();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// Marks the harness's own use of the X server while it lives (reading the screen as the user sees it):
// meanwhile the X server works for the harness, and a ping waits behind that work, not the program's.
class HarnessXWork {
public:
    HarnessXWork();
    ~HarnessXWork();
    HarnessXWork(const HarnessXWork&) = delete;
    HarnessXWork& operator=(const HarnessXWork&) = delete;
};

// What each thread of a process is doing, read from /proc: "UI S futex_do_wait, ProgramWork R ×2, …".
QString threadsDoing(qint64 pid);
// Whether the process has done with quitting: gone, or every thread of it a zombie or already on its way out
// (the kernel's PF_EXITING). What is left then is the system's: taking down the memory of a large process
// can take a busy machine seconds after the program's last instruction ran.
bool everyThreadEnding(qint64 pid);

// The longest answer a scenario accepts, in ms: 100, or GF_SCENARIO_STALL_LIMIT_MS.
double stallLimitMs();

} // namespace Scenario
