// Memory of the running program while it idles in the tray, as the system counts it (RSS, PSS and USS
// from /proc/<pid>/smaps_rollup): after launch, after a burst of captures (copies, then one save with its
// status HUD, the history's text recognition of every capture), and after a quiet spell. The driver puts
// a screen full of text behind the overlay, sends the hot key, drags a region and copies with XTest, as
// a user would. Baseline in the same run: a bare Qt process with a tray icon, idle (the floor of Qt,
// xcb and the libraries here).
//   GLINTFRAME_BINARY=build/RelWithDebInfo/src/glintframe
//   GF_BENCH_CAPTURES (50), GF_BENCH_IDLE_S (300): the burst and the quiet spell
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/RelWithDebInfo/bench/bench_memory_idle
#include "ProgramUnderTest.h"
#include "ScreenshotLikeImage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

struct Memory {
    double rss = 0, pss = 0, uss = 0, pssAnon = 0, pssShmem = 0;
};

Memory readMemory(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    Memory m;
    if (!file.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const double mib = parts[1].toDouble() / 1024.0;
        if (parts[0] == "Rss:")
            m.rss = mib;
        else if (parts[0] == "Pss:")
            m.pss = mib;
        else if (parts[0] == "Pss_Anon:")
            m.pssAnon = mib;
        else if (parts[0] == "Pss_Shmem:")
            m.pssShmem = mib;
        else if (parts[0] == "Private_Clean:" || parts[0] == "Private_Dirty:")
            m.uss += mib;
    }
    return m;
}

// GF_BENCH_SMAPS_DIR keeps the mapping-by-mapping picture of each point, to see who holds what.
void keepSmaps(qint64 pid, const char* when) {
    const QString dir = qEnvironmentVariable("GF_BENCH_SMAPS_DIR");
    if (dir.isEmpty())
        return;
    QFile from(QStringLiteral("/proc/%1/smaps").arg(pid)); // a /proc file has no size: read it, not copy it
    QFile to(dir + QStringLiteral("/smaps-%1").arg(QLatin1String(when)));
    if (from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::Truncate))
        to.write(from.readAll());
}

void report(benchmark::State& state, const char* when, const Memory& m) {
    const std::string w(when);
    state.counters[w + "_rss_MiB"] = m.rss;
    state.counters[w + "_pss_MiB"] = m.pss;
    state.counters[w + "_uss_MiB"] = m.uss;
    state.counters[w + "_pss_anon_MiB"] = m.pssAnon;
    state.counters[w + "_pss_shmem_MiB"] = m.pssShmem;
    std::fprintf(stderr, "%-14s RSS %6.1f  PSS %6.1f  USS %6.1f MiB  (PSS anon %.1f, shmem %.1f)\n", when, m.rss, m.pss,
                 m.uss, m.pssAnon, m.pssShmem);
}

// CPU time the process has used, in clock ticks.
qint64 cpuTicks(qint64 pid) {
    const QList<QByteArray> fields = ProgramUnderTest::statFields(pid);
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Whether the process has a child running (the history reads text in one while it waits).
bool hasChildren(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
            return true;
    }
    return false;
}

// Until the process has used (almost) no CPU for two seconds and has no child at work: the captures
// are encoded and stored and their text is read.
void waitUntilQuiet(qint64 pid, int timeoutS = 300) {
    QElapsedTimer t;
    t.start();
    qint64 before = cpuTicks(pid);
    while (t.elapsed() < timeoutS * 1000LL) {
        QThread::msleep(2000);
        const qint64 now = cpuTicks(pid);
        if (now - before <= 4 && !hasChildren(pid)) // 40 ms of CPU in 2 s: timers only
            return;
        before = now;
    }
}

void idleFor(int seconds) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000LL) {
        QCoreApplication::processEvents();
        QThread::msleep(100);
    }
}

struct Driver {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn);
    ~Driver() {
        xcb_key_symbols_free(syms);
        xcb_disconnect(conn);
    }
    xcb_keycode_t keycode(xcb_keysym_t sym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    void fake(uint8_t type, uint8_t detail, int x = 0, int y = 0) {
        xcb_test_fake_input(conn, type, detail, XCB_CURRENT_TIME, XCB_NONE, int16_t(x), int16_t(y), 0);
        xcb_flush(conn);
    }
    void chord(std::initializer_list<xcb_keysym_t> keys) {
        for (xcb_keysym_t k : keys)
            fake(XCB_KEY_PRESS, keycode(k));
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            fake(XCB_KEY_RELEASE, keycode(*it));
    }
    void moveTo(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void drag(QPoint from, QPoint to) {
        moveTo(from.x(), from.y());
        QThread::msleep(30);
        fake(XCB_BUTTON_PRESS, 1);
        for (int i = 1; i <= 8; ++i) {
            moveTo(from.x() + (to.x() - from.x()) * i / 8, from.y() + (to.y() - from.y()) * i / 8);
            QThread::msleep(15);
        }
        fake(XCB_BUTTON_RELEASE, 1);
    }
};

qsizetype storedCaptures(const QTemporaryDir& home) {
    return QDir(home.filePath(QStringLiteral("XDG_DATA_HOME/Glintframe/History/Images"))).entryList(QDir::Files).size();
}

// One capture as a user makes it: the hot key, a region dragged over text, then Space (copy) or Ctrl+S
// (save, which shows the status HUD); done once the history has it. A busy machine may open the
// overlay after the drag began: the capture is then cancelled and made again, more slowly.
bool captureOnce(Driver& d, const QTemporaryDir& home, int index, bool save) {
    const qsizetype before = storedCaptures(home);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        d.chord({XK_Alt_L, XK_Shift_L, XK_s});
        QThread::msleep(400 * attempt);
        const int shift = (index % 10) * 20;
        d.drag(QPoint(420 + shift, 120 + shift), QPoint(1300 + shift, 620 + shift));
        QThread::msleep(150);
        if (save)
            d.chord({XK_Control_L, XK_s});
        else
            d.chord({XK_space});
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (storedCaptures(home) > before)
                return true;
            QThread::msleep(50);
        }
        d.chord({XK_Escape});
        QThread::msleep(500);
    }
    return false;
}

// Text behind the overlay, so that the captures have words for the history to read.
class Backdrop : public QWidget {
public:
    Backdrop() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        image_ = screenshotLike(screen.width(), screen.height());
        setGeometry(screen);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

struct App {
    QTemporaryDir home;
    QProcess process;
    explicit App(const QString& program, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* v :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = home.filePath(QString::fromLatin1(v));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(v), dir);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        process.waitForStarted();
    }
    ~App() {
        process.terminate();
        process.waitForFinished(3000);
    }
    qint64 pid() const { return process.processId(); }
};

int settleS() {
    const int s = qEnvironmentVariableIntValue("GF_BENCH_SETTLE_S");
    return s > 0 ? s : 20; // past the few seconds for which a capture's buffers are kept for the next
}

void BM_IdleMemoryAroundCaptures(benchmark::State& state) {
    Backdrop backdrop;
    idleFor(1);
    App app(ProgramUnderTest::binary(), {QStringLiteral("--autostart")});
    const int captures =
        qEnvironmentVariableIntValue("GF_BENCH_CAPTURES") > 0 ? qEnvironmentVariableIntValue("GF_BENCH_CAPTURES") : 50;
    const int idleS =
        qEnvironmentVariableIsSet("GF_BENCH_IDLE_S") ? qEnvironmentVariableIntValue("GF_BENCH_IDLE_S") : 300;
    Driver driver;
    for (auto _ : state) {
        idleFor(settleS());
        report(state, "start", readMemory(app.pid()));
        keepSmaps(app.pid(), "start");
        bool allStored = true;
        for (int i = 0; i < captures && allStored; ++i)
            allStored = captureOnce(driver, app.home, i, i == captures - 1);
        if (!allStored) {
            // Another program holding the hot key, or an overlay that never opened.
            state.SkipWithError("a capture did not reach the history");
            break;
        }
        waitUntilQuiet(app.pid());
        idleFor(settleS()); // what the program frees a few seconds after work
        report(state, "after_captures", readMemory(app.pid()));
        keepSmaps(app.pid(), "after_captures");
        idleFor(idleS);
        report(state, "after_idle", readMemory(app.pid()));
        keepSmaps(app.pid(), "after_idle");
        state.SetIterationTime(1);
    }
    if (app.process.state() != QProcess::Running)
        state.SkipWithError("the program ended during the run");
}
BENCHMARK(BM_IdleMemoryAroundCaptures)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Baselines: the bare tray process (argument 0), and the same after one HTTPS request (argument 1), as
// the program makes at launch when it refreshes the models it offers: Qt Network with its TLS backend
// and OpenSSL loaded.
void BM_BaselineIdleTrayProcess(benchmark::State& state) {
    const bool https = state.range(0) == 1;
    QStringList arguments{QStringLiteral("--bare-tray-process")};
    if (https)
        arguments << QStringLiteral("--https");
    App bare(QCoreApplication::applicationFilePath(), arguments);
    for (auto _ : state) {
        idleFor(settleS());
        const char* name = https ? "bare_https" : "bare";
        keepSmaps(bare.pid(), name);
        report(state, name, readMemory(bare.pid()));
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_BaselineIdleTrayProcess)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The baseline's own process: Qt Widgets on xcb with a tray icon, doing nothing.
int runBareTrayProcess(int argc, char** argv) {
    QApplication app(argc, argv);
    QImage icon(22, 22, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::darkGray);
    QSystemTrayIcon tray(QIcon(QPixmap::fromImage(icon)));
    tray.show();
    QNetworkAccessManager network;
    if (app.arguments().contains(QStringLiteral("--https"))) {
        // Nothing listens there: the request fails at once, after the TLS backend has loaded.
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:9/"))));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--bare-tray-process") == 0)
        return runBareTrayProcess(argc, argv);
    if (!ProgramUnderTest::canRun())
        return 0;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
