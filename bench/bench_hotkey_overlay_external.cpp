// Hot key to the first painted overlay frame, seen from outside the program as a user sees it: this
// driver starts Glintframe (fresh settings, launched as at login), sends the capture hot key with XTest
// and polls the screen through shared memory until it changes. Baselines in the same run: one raw shm
// grab of the screen (the poll itself), and an empty override-redirect window mapped and painted by the
// driver (the floor of this X server). The first press after launch is reported on its own, and again
// over fresh launches at 0.5, 2 and 3 s after launch.
//   GLINTFRAME_BINARY=build/RelWithDebInfo/src/glintframe
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_hotkey_overlay_external
#include "ProgramUnderTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <X11/keysym.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

struct Screen {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_shm_seg_t seg = 0;
    int shmId = -1;
    uint8_t* pixels = nullptr;
    std::vector<uint32_t> reference;

    Screen() {
        conn = xcb_connect(nullptr, nullptr);
        screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        const size_t bytes = size_t(screen->width_in_pixels) * screen->height_in_pixels * 4;
        shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        pixels = static_cast<uint8_t*>(shmat(shmId, nullptr, 0));
        seg = xcb_generate_id(conn);
        xcb_shm_attach(conn, seg, uint32_t(shmId), 0);
        shmctl(shmId, IPC_RMID, nullptr);
    }
    ~Screen() {
        shmdt(pixels);
        xcb_disconnect(conn);
    }
    int width() const { return screen->width_in_pixels; }
    int height() const { return screen->height_in_pixels; }

    void grab() {
        std::free(
            xcb_shm_get_image_reply(conn,
                                    xcb_shm_get_image(conn, screen->root, 0, 0, screen->width_in_pixels,
                                                      screen->height_in_pixels, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                                    nullptr));
    }
    // Every 7th pixel, enough to see any overlay, cheap enough to poll.
    std::vector<uint32_t> sample() {
        grab();
        const auto* p = reinterpret_cast<const uint32_t*>(pixels);
        const size_t n = size_t(width()) * height();
        std::vector<uint32_t> s;
        s.reserve(n / 7 + 1);
        for (size_t i = 0; i < n; i += 7)
            s.push_back(p[i] & 0xffffffu);
        return s;
    }
    void remember() { reference = sample(); }
    bool changed() { return sample() != reference; }

    // Milliseconds until the screen differs from the remembered one, or -1 after the time-out.
    double waitForChange(const QElapsedTimer& since, int timeoutMs = 3000) {
        while (since.elapsed() < timeoutMs) {
            if (changed())
                return double(since.nsecsElapsed()) / 1e6;
        }
        return -1;
    }
    bool waitForReference(int timeoutMs = 3000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (!changed())
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    xcb_keycode_t keycode(xcb_keysym_t sym) {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(syms);
        return code;
    }
    void chord(std::initializer_list<xcb_keysym_t> keys) {
        for (xcb_keysym_t k : keys)
            xcb_test_fake_input(conn, XCB_KEY_PRESS, keycode(k), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            xcb_test_fake_input(conn, XCB_KEY_RELEASE, keycode(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(conn);
    }
};

Screen& screen() {
    static Screen s;
    return s;
}

struct App {
    QTemporaryDir home;
    QProcess process;
    App() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = home.filePath(QString::fromLatin1(v));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(v), dir);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(ProgramUnderTest::binary(), {QStringLiteral("--autostart")});
        process.waitForStarted();
    }
    ~App() {
        process.terminate();
        process.waitForFinished(3000);
    }
};

// Minor page faults a process has taken so far (the 10th field of /proc/<pid>/stat, after the name).
qint64 minorFaults(qint64 pid) {
    const QList<QByteArray> fields = ProgramUnderTest::statFields(pid);
    return fields.size() > 7 ? fields[7].toLongLong() : 0;
}

// The X server of $DISPLAY, when it runs on this machine (Xvfb or Xorg started with that display).
qint64 xServerPid() {
    const QString display = qEnvironmentVariable("DISPLAY").section(QLatin1Char('.'), 0, 0);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name != "Xvfb" && name != "Xorg")
            continue;
        if (cmdline.readAll().split('\0').contains(display.toLatin1()))
            return pid;
    }
    return 0;
}

// One press: hot key, wait for the first changed frame, Escape, wait for the screen to come back.
double pressOnce(Screen& s) {
    s.remember();
    QElapsedTimer t;
    t.start();
    s.chord({XK_Alt_L, XK_Shift_L, XK_s});
    const double ms = s.waitForChange(t);
    QThread::msleep(150);
    s.chord({XK_Escape});
    s.waitForReference();
    QThread::msleep(150);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_HotkeyToOverlayFromOutside(benchmark::State& state) {
    Screen& s = screen();
    App app;
    // Launched as at login: give it the time a user would (GF_BENCH_SETTLE_MS, 3 s), then the first press.
    QThread::msleep(qEnvironmentVariableIntValue("GF_BENCH_SETTLE_MS") > 0
                        ? qEnvironmentVariableIntValue("GF_BENCH_SETTLE_MS")
                        : 3000);
    const double first = pressOnce(s);
    std::vector<double> warm;
    for (auto _ : state) {
        const double ms = pressOnce(s);
        if (ms < 0) {
            state.SkipWithError("no overlay appeared within 3 s");
            break;
        }
        warm.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["first_ms"] = first;
    state.counters["median_ms"] = median(warm);
    state.counters["max_ms"] = warm.empty() ? 0 : *std::max_element(warm.begin(), warm.end());
}
BENCHMARK(BM_HotkeyToOverlayFromOutside)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// The first press only, at a given time after launch (the argument, in ms): every iteration launches
// the program afresh. A press that comes before the hot key is grabbed opens nothing and counts as
// missed; the time is the median of the others.
void BM_FirstPressAfterLaunch(benchmark::State& state) {
    Screen& s = screen();
    std::vector<double> times, appFaults, serverFaults;
    int missed = 0;
    const qint64 server = xServerPid();
    for (auto _ : state) {
        App app;
        QThread::msleep(uint(state.range(0)));
        const qint64 appBefore = minorFaults(app.process.processId()), serverBefore = minorFaults(server);
        const double ms = pressOnce(s);
        appFaults.push_back(double(minorFaults(app.process.processId()) - appBefore));
        serverFaults.push_back(double(minorFaults(server) - serverBefore));
        if (ms < 0) {
            ++missed;
            state.SetIterationTime(0);
            continue;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["median_ms"] = median(times);
    state.counters["min_ms"] = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
    state.counters["max_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    state.counters["missed"] = missed;
    // Pages touched for the first time by the press and the Escape after it: its buffers' first use.
    state.counters["app_faults"] = median(appFaults);
    state.counters["server_faults"] = server ? median(serverFaults) : -1;
}
BENCHMARK(BM_FirstPressAfterLaunch)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(3000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// What a page touched for the first time costs on this machine: four buffers of the screen's size (a
// grab and a window's drawing buffer, each in this program and in the X server), written one byte per
// page. "fresh" pages were never used by this process (each iteration maps new ones and keeps them until
// the end); "recycled" ones were freed by it just before. The first press after launch takes about
// app_faults + server_faults such fresh pages; later presses reuse the buffers.
void BM_BaselineFirstTouchOfScreenBuffers(benchmark::State& state) {
    Screen& s = screen();
    const size_t bytes = size_t(s.width()) * size_t(s.height()) * 4 * 4;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto touch = [&](uint8_t* p) {
        QElapsedTimer t;
        t.start();
        for (size_t i = 0; i < bytes; i += page)
            p[i] = 1;
        return double(t.nsecsElapsed()) / 1e6;
    };
    auto map = [&] {
        return static_cast<uint8_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    };
    std::vector<uint8_t*> kept;
    std::vector<double> fresh, recycled;
    for (auto _ : state) {
        uint8_t* p = map();
        fresh.push_back(touch(p));
        kept.push_back(p);
        uint8_t* again = map();
        touch(again);
        munmap(again, bytes);
        again = map();
        recycled.push_back(touch(again));
        munmap(again, bytes);
        state.SetIterationTime(fresh.back() / 1e3);
    }
    for (uint8_t* p : kept)
        munmap(p, bytes);
    state.counters["fresh_ms"] = median(fresh);
    state.counters["recycled_ms"] = median(recycled);
    state.counters["fresh_us_per_page"] = median(fresh) * 1e3 / double(bytes / page);
}
BENCHMARK(BM_BaselineFirstTouchOfScreenBuffers)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_BaselineShmGrab(benchmark::State& state) {
    Screen& s = screen();
    for (auto _ : state)
        s.grab();
}
BENCHMARK(BM_BaselineShmGrab)->Iterations(30)->Unit(benchmark::kMillisecond);

// The floor: an override-redirect window of the screen's size, mapped and filled by this client, until
// the poll sees it.
void BM_BaselineOverrideRedirectWindow(benchmark::State& state) {
    Screen& s = screen();
    xcb_connection_t* c = s.conn;
    std::vector<double> times;
    for (auto _ : state) {
        s.remember();
        QElapsedTimer t;
        t.start();
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {0x204080u, 1u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s.screen->root, 0, 0, uint16_t(s.width()), uint16_t(s.height()),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s.screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, w);
        xcb_flush(c);
        const double ms = s.waitForChange(t);
        times.push_back(ms);
        state.SetIterationTime(ms / 1e3);
        xcb_destroy_window(c, w);
        xcb_flush(c);
        s.waitForReference();
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_BaselineOverrideRedirectWindow)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!ProgramUnderTest::canRun())
        return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
