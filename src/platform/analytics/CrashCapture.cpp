/*
 * Carries a crash report from one run to the next through two files in the state folder. install
 * moves a report left by the last run to the pending path, opens a fresh file and only then sets
 * the signal handlers. The handler packs its report into static memory and writes it to that open
 * file. sendPendingReport reads the pending file, so it has to run after install to find the last
 * run's crash.
 */
#include "platform/analytics/CrashCapture.h"

#include "platform/TraceLog.h"
#include "platform/XdgPaths.h"
#include "platform/analytics/crash_report.pb-c.h"

#include <QFile>
#include <QList>
#include <csignal>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;
// Opened by install so that the handler needs no path or file opening; -1 means there is nowhere
// to write.
int g_fd = -1;
bool g_installed = false;
char g_version[32];
char g_platform[] = "linux";

void onFatalSignal(int sig) {
    // Only async-signal-safe work here: stack addresses, packing into a static buffer, write(2).
    static void* addresses[kMaxFrames];
    static uint64_t frames[kMaxFrames];
    static uint8_t buffer[2048];
    const int count = backtrace(addresses, kMaxFrames);
    for (int i = 0; i < count; ++i)
        frames[i] = reinterpret_cast<uintptr_t>(addresses[i]);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The struct only points at the static arrays and globals, so filling and packing it needs no
    // heap memory.
    Glintframe__CrashReport report = GLINTFRAME__CRASH_REPORT__INIT;
    report.signal = sig;
    // Seconds and nanoseconds become milliseconds: 12 s and 345,678,901 ns give 12,345.
    report.time_unix_ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    report.app_version = g_version;
    report.platform = g_platform;
    report.pid = getpid();
    report.n_frames = size_t(count > 0 ? count : 0);
    report.frames = frames;
    // The pack function is not told the buffer's length, so the size is checked first; a report
    // above 2048 bytes is not written.
    if (g_fd >= 0 && glintframe__crash_report__get_packed_size(&report) <= sizeof buffer) {
        const size_t size = glintframe__crash_report__pack(&report, buffer);
        [[maybe_unused]] ssize_t written = write(g_fd, buffer, size);
    }
    // The signal is blocked while its handler runs, so the raised one is delivered on return and
    // ends the process with the default action and the original signal number.
    signal(sig, SIG_DFL);
    raise(sig);
}
} // namespace

namespace CrashCapture {
QString reportPath() { return XdgPaths::stateDir() + QStringLiteral("/crash-report.pb"); }
QString pendingReportPath() { return XdgPaths::stateDir() + QStringLiteral("/crash-report-previous.pb"); }

QByteArray encodeReport(int signal, qint64 timeUnixMs, const QList<quint64>& frames) {
    // The report takes non-const pointers, hence the copies of the frames and the version. Both
    // must outlive the pack call below.
    QList<uint64_t> list(frames.begin(), frames.end());
    QByteArray version = QByteArrayLiteral(GLINTFRAME_VERSION);
    Glintframe__CrashReport report = GLINTFRAME__CRASH_REPORT__INIT;
    report.signal = signal;
    report.time_unix_ms = timeUnixMs;
    report.app_version = version.data();
    report.platform = g_platform;
    report.pid = getpid();
    report.n_frames = size_t(list.size());
    report.frames = list.data();
    QByteArray out(qsizetype(glintframe__crash_report__get_packed_size(&report)), Qt::Uninitialized);
    glintframe__crash_report__pack(&report, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

QVariantMap decodeReport(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    Glintframe__CrashReport* report = glintframe__crash_report__unpack(
        nullptr, size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.constData()));
    if (!report)
        return {};
    QStringList frames;
    // Addresses become hexadecimal text, so 255 gives "0xff".
    for (size_t i = 0; i < report->n_frames; ++i)
        frames << QStringLiteral("0x%1").arg(report->frames[i], 0, 16);
    QVariantMap properties{{QStringLiteral("$exception_type"), QStringLiteral("signal %1").arg(report->signal)},
                           {QStringLiteral("signal"), report->signal},
                           {QStringLiteral("crashed_at_ms"), qint64(report->time_unix_ms)},
                           {QStringLiteral("crashed_version"), QString::fromUtf8(report->app_version)},
                           {QStringLiteral("frames"), frames}};
    // Frees the strings and frames that unpack allocated; the properties already hold their own
    // copies.
    glintframe__crash_report__free_unpacked(report, nullptr);
    return properties;
}

void install() {
    if (g_installed)
        return;
    // Set before anything can fail, so a failed installation is not tried again in this run.
    g_installed = true;
    const QString dir = XdgPaths::stateDir();
    if (!XdgPaths::ensurePrivateDir(dir))
        return;
    const QString path = reportPath();
    QFile previous(path);
    // A run without a crash leaves the file empty, because opening it below creates or truncates
    // it. Only a non-empty file is therefore a report.
    if (previous.size() > 0) {
        // QFile::rename does not overwrite, so an older pending report has to go first; just the
        // newest is kept.
        QFile::remove(pendingReportPath());
        QFile::rename(path, pendingReportPath());
    }
    qstrncpy(g_version, GLINTFRAME_VERSION, sizeof g_version);
    // Loads the unwinder now: the first backtrace() may allocate, which a signal handler must not.
    void* warm[1];
    backtrace(warm, 1);
    // O_TRUNC wipes the old content, so this must follow the rename above. O_NOFOLLOW makes the
    // open fail on a symbolic link, and O_CLOEXEC closes the file in programs started from here.
    g_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (g_fd < 0) {
        debugTrace(QStringLiteral("[Glintframe] crash capture: report file unavailable"));
        return;
    }
    // Installed last, once the file, the version text and the unwinder are ready for the handler.
    // SA_RESETHAND restores the default action on entry, so a signal reaches the handler once.
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
}

bool sendPendingReport(const std::function<void(const QString&, const QVariantMap&)>& send) {
    QFile file(pendingReportPath());
    if (!file.exists())
        return false;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(64 * 1024);
    file.close();
    // Deleted before decoding and sending, so a report that cannot be read is not tried again at
    // every start.
    QFile::remove(pendingReportPath());
    const QVariantMap properties = decodeReport(bytes);
    if (properties.isEmpty())
        return false;
    debugTrace(QStringLiteral("[Glintframe] crash capture: reporting a crash of the previous run"));
    send(QStringLiteral("$exception"), properties);
    return true;
}
} // namespace CrashCapture
