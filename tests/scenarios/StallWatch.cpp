#include "StallWatch.h"
#include "ProfilerSamples.h"
#include "XAtom.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace Scenario {
namespace {
using Clock = std::chrono::steady_clock;
// Marks our own pings, so that answers to the window manager's pings are not taken for ours.
constexpr uint32_t kMarker = 0x67667374;
constexpr auto kInterval = std::chrono::milliseconds(10);
constexpr auto kWindowRefresh = std::chrono::milliseconds(200);

double msSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Atoms {
    xcb_atom_t protocols = 0, ping = 0, pid = 0, name = 0, utf8 = 0;
};

struct Target {
    xcb_window_t id = 0;
    QString title;
    uint32_t owner = 0;
};

// What a fresh page costs on a desktop (the kernel's fault and its zeroing): about a quarter of a
// microsecond; a page is counted at four times that. A virtual machine can take ten times longer to map
// fresh memory, and longer still while it is busy; that extra is the machine's, not the program's.
constexpr double kDesktopFaultMs = 0.001;

// The harness's work with the X server so far: what finished, and when the one under way began.
std::atomic<int64_t> harnessXDoneNs{0};
std::atomic<int64_t> harnessXSinceNs{0}; // 0: none under way (the harness reads the screen on one thread)

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double harnessXMs() {
    const int64_t since = harnessXSinceNs.load();
    return double(harnessXDoneNs.load() + (since ? nowNs() - since : 0)) / 1e6;
}

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// How much more than a desktop this machine takes to map one fresh page, in ms, timed again and again
// while the watch runs: every tenth of a second a thread of the watch touches fresh pages of its own and
// times them in processor time (a wait for a processor is counted apart). A wait's pages are priced at
// what pages cost while it lasted: the same machine maps memory at a different price quiet and busy. The
// timings run beside the pings, so that none of them delays the reading of an answer.
class FaultPrices {
public:
    FaultPrices() {
        prices_.emplace_back(Clock::now(), timeOnce()); // before the first ping
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            // The next timing falls due a tenth of a second after the last, unless the watch stops first.
            while (!stopped_.wait_until(lock, prices_.back().first + kEvery, [this] { return stopping_; })) {
                lock.unlock();
                const double price = timeOnce();
                lock.lock();
                prices_.emplace_back(Clock::now(), price);
                if (prices_.size() > kKept)
                    prices_.pop_front();
            }
        });
    }
    ~FaultPrices() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }
    FaultPrices(const FaultPrices&) = delete;
    FaultPrices& operator=(const FaultPrices&) = delete;

    // The mean of the timings made while a wait from `from` to `to` lasted (and the one just before it);
    // the latest when none was.
    double extraMsPerPage(Clock::time_point from, Clock::time_point to) const {
        const std::lock_guard lock(mutex_);
        double sum = 0;
        int count = 0;
        for (const auto& [at, price] : prices_)
            if (at >= from - kEvery && at <= to + kEvery / 2) {
                sum += price;
                ++count;
            }
        return count > 0 ? sum / count : prices_.back().second;
    }

private:
    static constexpr auto kEvery = std::chrono::milliseconds(100);
    static constexpr size_t kKept = 6000; // ten minutes
    static constexpr size_t kPages = 128;

    static double timeOnce() {
        static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        void* block = ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return 0.0;
        auto* bytes = static_cast<volatile char*>(block);
        const double start = threadCpuMs();
        for (size_t i = 0; i < kPages; ++i)
            bytes[i * page] = 1;
        const double perPage = (threadCpuMs() - start) / double(kPages);
        ::munmap(block, kPages * page);
        return std::max(0.0, perPage - kDesktopFaultMs);
    }

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::deque<std::pair<Clock::time_point, double>> prices_;
    std::thread thread_;
};

// Counters that grow over a run, read at a ping's sending and at its answer; what the machine, rather
// than the program, took of the wait lies in their growth (see machineShareMs).
struct MachineClock {
    double uiQueuedMs = 0;     // the UI thread's time waiting for a processor while it could run
    double uiRanMs = 0;        // its processor time as the kernel counts it
    double uiSampledMs = 0;    // the same as the kernel's profiler samples it (see ProfilerSamples); -1: not sampled
    double readerQueuedMs = 0; // the same for the program's X event reader, which hands the UI thread its events
    double busQueuedMs = 0;    // the same for Qt's D-Bus thread, which carries the UI thread's calls
    double xQueuedMs = 0;      // the same for the X server, which the UI thread waits on to draw and to answer
    double xRanMs = 0;         // the X server's processor time
    double xSampledMs = 0;     // the same as the profiler samples it; -1: not sampled
    double harnessXMs = 0;     // the harness's time reading the screen (see HarnessXWork)
    double uiFaults = 0;       // the fresh pages it touched (mapping them costs more than on a desktop)
    double xFaults = 0;        // the same for the X server (the shared memory a window's new backing store brings)
    double othersCpuMs = 0;    // processor time of every process but the program, summed over processors
    // Qt's own helper threads ("Thread (pooled)"): the raster engine hands them slices of a large fill or
    // image conversion and the UI thread waits until each slice is done. Each one's wait for a processor.
    std::map<uint32_t, double> helpersQueuedMs;
    double watchQueuedMs = 0; // the watch's own thread: an answer it could not read yet is not late
};

double ticksToMs(double ticks) {
    static const double msPerTick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    return ticks * msPerTick;
}

// The fields of a /proc stat line after the command name (which may hold spaces): "state ppid …".
QList<QByteArray> statFields(const QString& path) {
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// How long a thread (by default a process's main thread) has waited for a processor while it could run,
// in ms.
double queuedMs(uint32_t pid, uint32_t tid = 0) {
    QFile schedstat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid ? tid : pid));
    if (pid == 0 || !schedstat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() / 1e6 : 0;
}

// A process's main thread's processor time, in ms.
double ranMs(uint32_t pid) {
    QFile schedstat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (pid == 0 || !schedstat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
    return fields.isEmpty() ? 0 : fields.at(0).toDouble() / 1e6;
}

// The X server of this display ($DISPLAY, ":N"): the Xvfb process started with it as an argument.
uint32_t xServerPid() {
    static const uint32_t found = [] {
        const QByteArray display = qgetenv("DISPLAY");
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool isPid = false;
            const uint32_t pid = entry.toUInt(&isPid);
            if (!isPid)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Xvfb")
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(display))
                return pid;
        }
        return uint32_t(0);
    }();
    return found;
}

// A thread of the process by its name, 0 while none is found: the program's X event reader, the thread
// Qt reads the X connection with ("QXcbEventQueue"), through which every event, a ping among them, passes
// on its way to the UI thread; and Qt's D-Bus thread ("QDBusConnection"), which carries the calls Qt's
// own tray icon, theme and accessibility make from the UI thread and wait for.
uint32_t threadNamed(uint32_t pid, const QByteArray& name) {
    // Each watch reads from its own thread.
    thread_local uint32_t forPid = 0;
    thread_local std::map<QByteArray, uint32_t> found;
    if (pid != forPid) {
        forPid = pid;
        found.clear();
    }
    uint32_t& tid = found[name];
    if (tid == 0) {
        const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs);
        for (const QString& task : tasks) {
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                tid = task.toUInt();
        }
    }
    return tid;
}

// What a thread is doing, read from /proc: its state letter and, when it sleeps, the kernel function it
// sleeps in ("R", "S futex_wait_queue", "D folio_wait_bit_common").
QString threadDoing(uint32_t pid, uint32_t tid) {
    const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (fields.isEmpty())
        return {};
    const QByteArray state = fields.at(0);
    if (state == "R")
        return QStringLiteral("R");
    QFile wchan(QStringLiteral("/proc/%1/task/%2/wchan").arg(pid).arg(tid));
    const QByteArray where = wchan.open(QIODevice::ReadOnly) ? wchan.readAll().trimmed() : QByteArray();
    return QString::fromLatin1(state + (where.isEmpty() || where == "0" ? QByteArray() : " " + where));
}

// The UI thread's and the X server's doings, read once a round while a ping waits, so that a long wait
// can say where its time went.
class DoingSamples {
public:
    void sample(uint32_t pid) {
        if (pid == 0)
            return;
        const uint32_t x = xServerPid();
        // Each kind of thread of the program (by name): its processor time and its wait for a processor.
        std::map<QString, std::pair<double, double>> threads;
        const QStringList tasks =
            QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) {
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
            QFile schedstat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
            if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
            if (fields.size() < 2)
                continue;
            auto& [ran, queued] =
                threads[task.toUInt() == pid ? QStringLiteral("UI") : QString::fromUtf8(comm.readAll().trimmed())];
            ran += fields.at(0).toDouble() / 1e6;
            queued += fields.at(1).toDouble() / 1e6;
        }
        Sample sample{Clock::now(), threadDoing(pid, pid), x ? threadDoing(x, x) : QString(), std::move(threads)};
        const std::lock_guard lock(mutex_);
        samples_.push_back(std::move(sample));
        if (samples_.size() > kKept)
            samples_.pop_front();
    }
    // "UI: R 12, S futex_wait_queue 3; X: S do_epoll_wait 15" for the samples taken from `from` to `to`.
    QString between(Clock::time_point from, Clock::time_point to) const {
        const std::lock_guard lock(mutex_);
        std::map<QString, int> ui, x;
        const Sample* first = nullptr;
        const Sample* last = nullptr;
        for (const Sample& s : samples_)
            if (s.at >= from && s.at <= to) {
                ++ui[s.ui];
                ++x[s.x];
                if (!first)
                    first = &s;
                last = &s;
            }
        const auto list = [](const std::map<QString, int>& counts) {
            std::vector<std::pair<int, QString>> sorted;
            for (const auto& [what, count] : counts)
                sorted.emplace_back(count, what.isEmpty() ? QStringLiteral("?") : what);
            std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            QStringList parts;
            for (const auto& [count, what] : sorted)
                parts << QStringLiteral("%1 %2").arg(what).arg(count);
            return parts.join(QStringLiteral(", "));
        };
        if (ui.empty())
            return {};
        // What each kind of thread ran and waited for a processor over the samples, in ms.
        QStringList threads;
        for (const auto& [name, times] : last->threads) {
            const auto before = first->threads.find(name);
            if (before == first->threads.end())
                continue;
            const double ran = times.first - before->second.first;
            const double queued = times.second - before->second.second;
            if (ran >= 1 || queued >= 1)
                threads << QStringLiteral("%1 ran %2 queued %3").arg(name).arg(ran, 0, 'f', 0).arg(queued, 0, 'f', 0);
        }
        return QStringLiteral("UI: %1; X: %2; threads (ms): %3")
            .arg(list(ui), list(x), threads.join(QStringLiteral(", ")));
    }

private:
    struct Sample {
        Clock::time_point at;
        QString ui;
        QString x;
        std::map<QString, std::pair<double, double>> threads;
    };
    static constexpr size_t kKept = 60000;
    mutable std::mutex mutex_; // sampled on the survey's thread, read on the ping thread
    std::deque<Sample> samples_;
};

// Qt's helper threads of the process: their thread names are "Thread (pooled)" (the program names the
// pools of its own work).
std::vector<uint32_t> helperTids(uint32_t pid) {
    thread_local uint32_t forPid = 0;
    thread_local std::map<uint32_t, bool> known;
    if (pid != forPid) {
        forPid = pid;
        known.clear();
    }
    std::vector<uint32_t> helpers;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        const uint32_t tid = task.toUInt();
        auto found = known.find(tid);
        if (found == known.end()) {
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(tid));
            found = known.emplace(tid, comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
                        .first;
        }
        if (found->second)
            helpers.push_back(tid);
    }
    return helpers;
}

MachineClock machineClock(uint32_t pid) {
    MachineClock clock;
    if (pid == 0)
        return clock;
    clock.uiQueuedMs = queuedMs(pid);
    clock.uiRanMs = ranMs(pid);
    // Each watch samples the program it watches from its own thread, for as long as it runs.
    // A sample for each millisecond they run (see ProfilerSamples): what the count leaves out of the
    // kernel's processor time is the host's.
    thread_local std::map<uint32_t, std::unique_ptr<ProfilerSamples>> samplers;
    const auto sampledMs = [](uint32_t tid) {
        std::unique_ptr<ProfilerSamples>& sampled = samplers[tid];
        if (!sampled)
            sampled = std::make_unique<ProfilerSamples>(pid_t(tid), 1.0);
        return sampled->totalMs();
    };
    clock.uiSampledMs = sampledMs(pid);
    clock.xSampledMs = xServerPid() ? sampledMs(xServerPid()) : -1;
    for (const uint32_t helper : helperTids(pid))
        clock.helpersQueuedMs[helper] = queuedMs(pid, helper);
    clock.watchQueuedMs = queuedMs(uint32_t(::getpid()), uint32_t(::gettid()));
    if (const uint32_t reader = threadNamed(pid, "QXcbEventQueue"))
        clock.readerQueuedMs = queuedMs(pid, reader);
    if (const uint32_t bus = threadNamed(pid, "QDBusConnection"))
        clock.busQueuedMs = queuedMs(pid, bus);
    clock.xQueuedMs = queuedMs(xServerPid());
    clock.xRanMs = ranMs(xServerPid());
    clock.harnessXMs = harnessXMs();
    // Minor faults are the 7th field after the name.
    const QList<QByteArray> ui = statFields(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    clock.uiFaults = ui.size() > 7 ? ui.at(7).toDouble() : 0;
    const QList<QByteArray> x = statFields(QStringLiteral("/proc/%1/task/%1/stat").arg(xServerPid()));
    clock.xFaults = x.size() > 7 ? x.at(7).toDouble() : 0;
    // The whole machine's busy time ("cpu user nice system idle iowait irq softirq steal …") less the
    // program's own, all its threads (utime and stime, the 12th and 13th fields after the name).
    QFile stat(QStringLiteral("/proc/stat"));
    double machineTicks = 0;
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> cpu = stat.readLine().simplified().split(' ');
        for (const int busy : {1, 2, 3, 6, 7, 8})
            machineTicks += cpu.size() > busy ? cpu.at(busy).toDouble() : 0;
    }
    const QList<QByteArray> program = statFields(QStringLiteral("/proc/%1/stat").arg(pid));
    const double programTicks = program.size() > 12 ? program.at(11).toDouble() + program.at(12).toDouble() : 0;
    clock.othersCpuMs = ticksToMs(machineTicks - programTicks);
    return clock;
}

// The machine's share of a wait between two readings, in ms. The UI thread's wait for a processor, and
// that of the event reader, Qt's D-Bus thread, the X server and Qt's raster helpers it waits on (and of the watch,
// which reads the answer), are the machine's only as far as other processes kept the processors busy: at most their
// processor time spread over every processor. What the program's own workers took from them is the program's, and so is
// the X server's time spent working for the program, except what mapping fresh pages costs the UI thread and the X
// server beyond a desktop, at the price pages had while the wait lasted (the X server's first touch of a new window's
// shared backing store is two thousand pages). On a busy machine, or a virtual one, a late answer can be the machine's.
double machineShareMs(const MachineClock& from, const MachineClock& to, double extraMsPerPage) {
    static const double processors = double(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    // Qt's helpers work side by side: the UI thread waits as long as the one that waited longest.
    double helpers = 0;
    for (const auto& [tid, queuedThen] : from.helpersQueuedMs)
        if (const auto now = to.helpersQueuedMs.find(tid); now != to.helpersQueuedMs.end())
            helpers = std::max(helpers, now->second - queuedThen);
    // Processor time the UI thread and the X server were counted but not sampled: the host had the processor.
    const auto unsampled = [](double ranFrom, double ranTo, double sampledFrom, double sampledTo) {
        return sampledFrom < 0 || sampledTo < sampledFrom
                   ? 0.0
                   : std::max(0.0, (ranTo - ranFrom) - (sampledTo - sampledFrom) - 1.0);
    };
    const double hostTook = unsampled(from.uiRanMs, to.uiRanMs, from.uiSampledMs, to.uiSampledMs) +
                            unsampled(from.xRanMs, to.xRanMs, from.xSampledMs, to.xSampledMs);
    const double queued =
        std::max(0.0, to.uiQueuedMs - from.uiQueuedMs) + std::max(0.0, to.readerQueuedMs - from.readerQueuedMs) +
        std::max(0.0, to.busQueuedMs - from.busQueuedMs) + std::max(0.0, to.xQueuedMs - from.xQueuedMs) + helpers +
        std::max(0.0, to.watchQueuedMs - from.watchQueuedMs) + hostTook;
    const double others = std::max(0.0, to.othersCpuMs - from.othersCpuMs) / processors;
    const double faults = std::max(0.0, to.uiFaults - from.uiFaults) + std::max(0.0, to.xFaults - from.xFaults);
    // The X server's work while the harness read the screen was the harness's.
    const double harness =
        std::min(std::max(0.0, to.harnessXMs - from.harnessXMs), std::max(0.0, to.xRanMs - from.xRanMs));
    return std::min(queued, others) + harness + faults * extraMsPerPage;
}

uint32_t parentOf(uint32_t pid) {
    const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/stat").arg(pid));
    return fields.size() > 1 ? fields.at(1).toUInt() : 0;
}

// Every window of the process (or of a process it started: a profiler wrapped around the program
// starts it as its child) that answers pings: its top-level windows, pop-ups and the tray icon
// (which lives inside the tray's window), found by walking the whole tree level by level.
std::vector<Target> programWindows(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms, uint32_t pid) {
    std::vector<xcb_window_t> level{root}, all;
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(level.size());
        for (xcb_window_t w : level)
            cookies.push_back(xcb_query_tree(c, w));
        std::vector<xcb_window_t> next;
        for (xcb_query_tree_cookie_t cookie : cookies) {
            xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, cookie, nullptr);
            if (!reply)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(reply);
            next.insert(next.end(), children, children + xcb_query_tree_children_length(reply));
            std::free(reply);
        }
        all.insert(all.end(), next.begin(), next.end());
        level = std::move(next);
    }
    std::vector<xcb_get_property_cookie_t> pids;
    pids.reserve(all.size());
    for (xcb_window_t w : all)
        pids.push_back(xcb_get_property(c, 0, w, atoms.pid, XCB_ATOM_CARDINAL, 0, 1));
    std::vector<std::pair<xcb_window_t, uint32_t>> ours;
    for (size_t i = 0; i < all.size(); ++i) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, pids[i], nullptr);
        if (reply && xcb_get_property_value_length(reply) == 4) {
            const uint32_t owner = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
            if (owner == pid || parentOf(owner) == pid)
                ours.emplace_back(all[i], owner);
        }
        std::free(reply);
    }
    std::vector<Target> targets;
    for (const auto& [w, owner] : ours) {
        xcb_get_property_reply_t* protocols =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, atoms.protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool answersPing = false;
        if (protocols) {
            const auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(protocols));
            const int count = xcb_get_property_value_length(protocols) / 4;
            answersPing = std::find(list, list + count, atoms.ping) != list + count;
            std::free(protocols);
        }
        if (!answersPing)
            continue;
        Target target{w, {}, owner};
        if (xcb_get_property_reply_t* name =
                xcb_get_property_reply(c, xcb_get_property(c, 0, w, atoms.name, atoms.utf8, 0, 256), nullptr)) {
            target.title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                             xcb_get_property_value_length(name));
            std::free(name);
        }
        if (target.title.isEmpty())
            target.title = QStringLiteral("window 0x%1").arg(w, 0, 16);
        targets.push_back(target);
    }
    return targets;
}

// The program's windows, and what it is doing while a ping waits, looked for on a thread and an X
// connection of their own: walking the window tree takes round trips to the X server, and reading every
// thread of the program in /proc takes a while on a busy machine. On the ping thread that work delayed
// the reading of answers, and the watch's own time counted as the program's wait.
class Survey {
public:
    explicit Survey(uint32_t pid) : thread_([this, pid] { run(pid); }) {}
    ~Survey() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Survey(const Survey&) = delete;
    Survey& operator=(const Survey&) = delete;

    // The windows as last found, and how many times they have been looked for.
    std::pair<std::vector<Target>, int> windows() const {
        const std::lock_guard lock(mutex_);
        return {windows_, looks_};
    }
    // Whether a ping has waited for a while (the program's doings are read meanwhile).
    void setWaiting(bool waiting) { waiting_ = waiting; }
    QString doingsBetween(Clock::time_point from, Clock::time_point to) const { return doings_.between(from, to); }

private:
    void run(uint32_t pid) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const bool connected = !xcb_connection_has_error(c);
        const xcb_window_t root = connected ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
        const Atoms atoms = connected
                                ? Atoms{xAtom(c, "WM_PROTOCOLS"), xAtom(c, "_NET_WM_PING"), xAtom(c, "_NET_WM_PID"),
                                        xAtom(c, "_NET_WM_NAME"), xAtom(c, "UTF8_STRING")}
                                : Atoms{};
        Clock::time_point lastLook{};
        uint32_t owner = 0;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            const Clock::time_point round = Clock::now();
            lock.unlock();
            if (connected && !xcb_connection_has_error(c) && round - lastLook >= kWindowRefresh) {
                std::vector<Target> found = programWindows(c, root, atoms, pid);
                lastLook = Clock::now();
                if (owner == 0 && !found.empty())
                    owner = found.front().owner;
                lock.lock();
                windows_ = std::move(found);
                ++looks_;
                lock.unlock();
            }
            if (waiting_.load())
                doings_.sample(owner);
            lock.lock();
            wake_.wait_until(lock, round + kInterval, [this] { return stopping_; });
        }
        lock.unlock();
        xcb_disconnect(c);
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<Target> windows_;
    int looks_ = 0;
    std::atomic<bool> waiting_{false};
    DoingSamples doings_;
    std::thread thread_;
};
} // namespace

QString threadsDoing(qint64 pid) {
    std::map<QString, int> seen;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
        const QString name = task.toLongLong() == pid         ? QStringLiteral("UI")
                             : comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed())
                                                              : QStringLiteral("?");
        ++seen[QStringLiteral("%1 %2").arg(name, threadDoing(uint32_t(pid), task.toUInt()))];
    }
    QStringList parts;
    for (const auto& [what, count] : seen)
        parts << (count > 1 ? QStringLiteral("%1 ×%2").arg(what).arg(count) : what);
    return parts.join(QStringLiteral(", "));
}

bool everyThreadEnding(qint64 pid) {
    constexpr qulonglong kExiting = 0x4; // PF_EXITING, set as a thread enters the kernel's exit
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        // The flags are the ninth field of the line, the seventh after the name; a thread gone meanwhile
        // has ended.
        const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(task));
        if (fields.size() > 6 && fields.at(0) != "Z" && fields.at(0) != "X" && !(fields.at(6).toULongLong() & kExiting))
            return false;
    }
    return true;
}

QString PingAnswers::summary() const {
    return QStringLiteral("%1 pings answered: median %2 ms, 99% %3 ms, longest %4 ms (%5; besides that, %6 ms "
                          "the machine's: waiting for a processor, mapping memory slower than a desktop)")
        .arg(answered)
        .arg(medianMs, 0, 'f', 1)
        .arg(p99Ms, 0, 'f', 1)
        .arg(longestMs, 0, 'f', 1)
        .arg(longestWindow.isEmpty() ? QStringLiteral("no window") : longestWindow)
        .arg(longestQueuedMs, 0, 'f', 1);
}

HarnessXWork::HarnessXWork() {
    harnessXSinceNs = nowNs();
}

HarnessXWork::~HarnessXWork() {
    const int64_t since = harnessXSinceNs.exchange(0);
    if (since)
        harnessXDoneNs += nowNs() - since;
}

double stallLimitMs() {
    bool ok = false;
    const double limit = qEnvironmentVariable("GF_SCENARIO_STALL_LIMIT_MS").toDouble(&ok);
    return ok && limit > 0 ? limit : 100.0;
}

struct StallWatch::State {
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<double> answers;
    double longest = 0;
    double longestQueued = 0;
    QString longestWindow;
    QList<PingAnswers::Wait> longWaits;

    // A wait of ms, of which queued ms were the machine's (see machineShareMs).
    void note(Clock::time_point sent, double ms, double queued, const QString& window, bool answered,
              const QString& doing) {
        const std::lock_guard lock(mutex);
        const double own = std::max(0.0, ms - queued);
        if (answered)
            answers.push_back(own);
        if (own > stallLimitMs() / 2) {
            const double since = std::chrono::duration<double>(sent.time_since_epoch()).count();
            // One entry per wait: the pings sent during it are answered together, the first waited longest.
            if (longWaits.isEmpty() || since > longWaits.last().since + longWaits.last().ms / 1000)
                longWaits.append({since, own, queued, window, doing});
        }
        if (own > longest) {
            longest = own;
            longestQueued = queued;
            longestWindow = window;
        }
    }
};

StallWatch::StallWatch(qint64 pid) : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, pid = uint32_t(pid)] {
        const FaultPrices prices;
        xServerPid();
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Qt answers a ping by sending it back to the root window for whoever listens to its structure.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        const Atoms atoms{xAtom(c, "WM_PROTOCOLS"), xAtom(c, "_NET_WM_PING"), xAtom(c, "_NET_WM_PID"),
                          xAtom(c, "_NET_WM_NAME"), xAtom(c, "UTF8_STRING")};
        struct Sent {
            xcb_window_t window;
            Clock::time_point at;
            MachineClock before;
        };
        uint32_t owner = 0; // the process that owns the windows: the program, or its child under a profiler
        std::map<uint32_t, Sent> pending;
        std::vector<Target> windows;
        auto titleOf = [&](xcb_window_t w) {
            for (const Target& t : windows)
                if (t.id == w)
                    return t.title;
            return QString();
        };
        // A window that is gone answers nothing any more: its pings are not a wait.
        auto forgetGone = [&] {
            std::erase_if(pending, [&](const auto& entry) {
                return std::none_of(windows.begin(), windows.end(),
                                    [&](const Target& t) { return t.id == entry.second.window; });
            });
        };
        std::optional<Survey> survey(std::in_place, pid);
        int looked = 0;
        uint32_t serial = 0;
        const int fd = xcb_get_file_descriptor(c);
        // This thread only sends pings and reads their answers; an answer is stamped as soon as it is read.
        while (!state->stopping.load()) {
            const Clock::time_point round = Clock::now();
            if (auto [found, looks] = survey->windows(); looks != looked) {
                windows = std::move(found);
                looked = looks;
                forgetGone();
            }
            if (owner == 0 && !windows.empty())
                owner = windows.front().owner;
            // A ping unanswered for a while: what is the program doing meanwhile?
            survey->setWaiting(std::any_of(pending.begin(), pending.end(),
                                           [&](const auto& entry) { return round - entry.second.at > kInterval * 2; }));
            const MachineClock before = machineClock(owner);
            for (const Target& target : windows) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = target.id;
                event.type = atoms.protocols;
                event.data.data32[0] = atoms.ping;
                event.data.data32[1] = ++serial;
                event.data.data32[2] = target.id;
                event.data.data32[3] = kMarker;
                xcb_send_event(c, 0, target.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
                pending[serial] = {target.id, {}, before};
            }
            xcb_flush(c);
            const Clock::time_point sentAt = Clock::now();
            for (auto& [id, sent] : pending)
                if (sent.at == Clock::time_point{})
                    sent.at = sentAt;
            while (Clock::now() - round < kInterval) {
                const int left = int(std::max<double>(1, 10 - msSince(round, Clock::now())));
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, left);
                const Clock::time_point arrived = Clock::now();
                std::optional<MachineClock> now; // read once per batch of answers
                while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                        if (answer->type == atoms.protocols && answer->data.data32[0] == atoms.ping &&
                            answer->data.data32[3] == kMarker) {
                            const auto sent = pending.find(answer->data.data32[1]);
                            if (sent != pending.end()) {
                                if (!now)
                                    now = machineClock(owner);
                                const Clock::time_point answered = std::max(arrived, sent->second.at);
                                state->note(sent->second.at, msSince(sent->second.at, answered),
                                            machineShareMs(sent->second.before, *now,
                                                           prices.extraMsPerPage(sent->second.at, answered)),
                                            titleOf(sent->second.window), true,
                                            survey->doingsBetween(sent->second.at, answered));
                                pending.erase(sent);
                            }
                        }
                    }
                    std::free(event);
                }
                if (xcb_connection_has_error(c))
                    break;
            }
            if (xcb_connection_has_error(c))
                break;
        }
        // What is still unanswered by a window that is still there has kept the user waiting this long.
        if (!xcb_connection_has_error(c)) {
            const Clock::time_point end = Clock::now();
            windows = programWindows(c, root, atoms, pid);
            forgetGone();
            const MachineClock atEnd = machineClock(owner);
            for (const auto& [id, sent] : pending)
                state->note(sent.at, msSince(sent.at, end),
                            machineShareMs(sent.before, atEnd, prices.extraMsPerPage(sent.at, end)),
                            titleOf(sent.window), false, survey->doingsBetween(sent.at, end));
        }
        survey.reset();
        xcb_disconnect(c);
    });
}

StallWatch::~StallWatch() {
    stop();
}

int StallWatch::answeredSoFar() const {
    const std::lock_guard lock(state_->mutex);
    return int(state_->answers.size());
}

PingAnswers StallWatch::stop() {
    state_->stopping = true;
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard lock(state_->mutex);
    PingAnswers result;
    std::vector<double> answers = state_->answers;
    std::sort(answers.begin(), answers.end());
    result.answered = int(answers.size());
    if (!answers.empty()) {
        result.medianMs = answers[answers.size() / 2];
        result.p99Ms = answers[std::min(answers.size() - 1, answers.size() * 99 / 100)];
    }
    result.longestMs = state_->longest;
    result.longestQueuedMs = state_->longestQueued;
    result.longestWindow = state_->longestWindow;
    result.longWaits = state_->longWaits;
    return result;
}

} // namespace Scenario
