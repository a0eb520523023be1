// A planted fault for the stall check's own test: a program whose UI thread, told "go" on its standard
// input, waits for workers that fill every processor. The workers run at the UI thread's own priority
// and the UI thread waits ready to run (it yields until they are done), so nearly all of its wait is
// time spent queued for a processor — time its own workers took. A stall check that excused all of
// the UI thread's queueing would let this pass; it must be caught.
// Told "busy", its UI thread from then on works 20 ms at a time with events handled in between: every
// ping is answered, none more than about 20 ms late. No stall check may judge that frozen.
// Told "leave", its main thread ends while a worker of its own goes on working: a program that has not
// ended, however much its main thread looks done.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void waitForBusyWorkers() {
    const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
    std::atomic<unsigned> done{0};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < count; ++i)
        workers.emplace_back([&done] {
            // 600 ms of processor time each, however long the machine takes to give it.
            const double start = threadCpuMs();
            volatile unsigned long sink = 0;
            while (threadCpuMs() - start < 600)
                for (int k = 0; k < 10000; ++k)
                    sink = sink + k;
            done.fetch_add(1);
        });
    while (done.load() < count)
        sched_yield();
    for (std::thread& w : workers)
        w.join();
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Planted stall"));
    window.resize(320, 200);
    window.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0 || line[0] == 'q') {
            app.quit();
            return;
        }
        if (line[0] == 'l') {
            std::thread([] {
                volatile unsigned long sink = 0;
                for (;;)
                    sink = sink + 1;
            }).detach();
            ::syscall(SYS_exit, 0); // this thread alone
        }
        if (line[0] == 'b') {
            auto* work = new QTimer(&app);
            QObject::connect(work, &QTimer::timeout, [] {
                const double start = threadCpuMs();
                volatile unsigned long sink = 0;
                while (threadCpuMs() - start < 20)
                    for (int k = 0; k < 10000; ++k)
                        sink = sink + k;
            });
            work->start(0);
            std::printf("busy\n");
            std::fflush(stdout);
            return;
        }
        waitForBusyWorkers();
        std::printf("done\n");
        std::fflush(stdout);
    });
    return app.exec();
}
