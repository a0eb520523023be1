/*
 * Runs a program in a home directory of its own, works it through xdotool, reads the results from
 * the screen, clipboard, keyring and database, and records test failures. Program::start writes
 * the settings, launches and begins the stall watch; terminate and the destructor stop that watch
 * before SIGTERM and then have the end judged. Steps sent through xdotool go into one process-wide
 * list, which the report on long waits searches by time. Polling goes through waitFor, whose
 * pauses run the event loop that QProcess and the test's own windows depend on. Screen lookups
 * grab pixels or recognise text and answer in screen coordinates.
 */
#include "ScenarioHarness.h"
#include "XAtom.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QtTest/QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <vector>
#include <xcb/xcb.h>

namespace Scenario {
namespace {
// The program under test: the one built beside these tests, or another build named in
// GF_SCENARIO_PROGRAM (to run the scenarios against an older build, say).
QString programPath() {
    // Unset and set to nothing both read as an empty string here, so either one selects the
    // program built beside the tests.
    const QString other = qEnvironmentVariable("GF_SCENARIO_PROGRAM");
    return other.isEmpty() ? QStringLiteral(GF_PROGRAM) : other;
}

// Runs a tool and returns its standard output; standard error and the exit code are not part of
// the answer. A tool that cannot start is a test failure and gives an empty string. One that
// outlasts timeoutMs is killed without a failure, and whatever it had printed by then is returned,
// so a caller has to cope with short or empty output.
QString run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Text recognition on one thread: its thread pool stalls for seconds on a busy machine.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    // Has to come before start: a running process keeps the environment it was launched with.
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        ADD_FAILURE() << program.toStdString() << " could not be started";
        return {};
    }
    // Keep this process's own windows answering while the tool talks to the X server.
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        // processEvents comes back as soon as nothing is pending, so the short waitForFinished
        // after it is what keeps this loop from spinning. Together they let events through at
        // least every few milliseconds while the tool runs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(5);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waits for the killed tool to be gone, so that the QProcess is not destroyed while its
        // process still runs and the output read below is final.
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The first line of a sanitizer's report in what a program printed, or nothing. The sanitized build
// prints these where it finds a fault; some faults (undefined behaviour) let the program go on.
std::optional<QString> sanitizerReport(const QString& output) {
    static const char* const kReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                           "ERROR: UndefinedBehaviorSanitizer", "WARNING: ThreadSanitizer",
                                           "runtime error:"};
    for (const char* report : kReports) {
        const qsizetype at = output.indexOf(QLatin1String(report));
        if (at < 0)
            continue;
        // On the first line lastIndexOf gives -1, and adding 1 turns that into position 0. For
        // "ab\nx runtime error: y\n" the marker is at 5, the line starts at 3 and ends at 21, so
        // 18 characters are taken. Without a closing newline the length -1 takes everything to the
        // end.
        const qsizetype lineStart = output.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const qsizetype lineEnd = output.indexOf(QLatin1Char('\n'), at);
        return output.mid(lineStart, lineEnd < 0 ? -1 : lineEnd - lineStart);
    }
    return std::nullopt;
}

// How a finished process ended, in words.
QString endOf(const QProcess& process) {
    return process.exitStatus() == QProcess::CrashExit ? QStringLiteral("by signal %1").arg(process.exitCode())
                                                       : QStringLiteral("with exit code %1").arg(process.exitCode());
}

// What the user did and when, on the stall watch's clock: a long wait is reported with the step before it.
struct UserStep {
    // Seconds since the steady clock's epoch. stepBefore subtracts this from the start of a wait,
    // so both must keep the same clock and unit.
    double at = 0;
    QString what;
};
// One list for the whole test process, created on first use and carried over from test to test.
// Entries are appended as they happen on a clock that does not go back, so they stand in time
// order, which stepBefore relies on.
QList<UserStep>& userSteps() {
    static QList<UserStep> steps;
    return steps;
}

QString xdotool(const QStringList& arguments) {
    // The step is noted before the tool starts, so a wait that the step causes begins after its
    // entry and is matched to it.
    userSteps().append({std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
                        arguments.join(QLatin1Char(' '))});
    return run(QStringLiteral("xdotool"), arguments);
}

// The user's last step before a moment, in words.
QString stepBefore(double at) {
    // Searching from the newest entry back makes the first one that is not later than the moment
    // the right one. With steps at 10.0 and 12.5, the moment 12.8 answers "0.300 s after" the
    // second; the moment 9.0 finds none and falls through to the text below.
    for (qsizetype i = userSteps().size() - 1; i >= 0; --i)
        if (userSteps().at(i).at <= at)
            return QStringLiteral("%1 s after \"%2\"")
                .arg(at - userSteps().at(i).at, 0, 'f', 3)
                .arg(userSteps().at(i).what);
    return QStringLiteral("before the user's first step");
}

// The typed form the program's settings file keeps each value in.
QJsonObject encodedDefault(const QVariant& value) {
    QJsonObject o;
    switch (value.typeId()) {
    case QMetaType::Bool:
        o[QStringLiteral("type")] = QStringLiteral("bool");
        o[QStringLiteral("value")] = value.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Whole numbers are written as decimal text, so 1 becomes type "int" with the value "1",
        // while booleans and doubles keep their JSON form. Changing one side of the pair changes
        // what a reader of the type has to expect.
        o[QStringLiteral("type")] = QStringLiteral("int");
        o[QStringLiteral("value")] = QString::number(value.toLongLong());
        break;
    case QMetaType::Double:
        o[QStringLiteral("type")] = QStringLiteral("double");
        o[QStringLiteral("value")] = value.toDouble();
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        o[QStringLiteral("type")] = QStringLiteral("array");
        o[QStringLiteral("value")] = QJsonArray::fromVariantList(value.toList());
        break;
    case QMetaType::QVariantMap:
        o[QStringLiteral("type")] = QStringLiteral("dict");
        o[QStringLiteral("value")] = QJsonObject::fromVariantMap(value.toMap());
        break;
    // Types without a case of their own end up here as text: an unsigned 5 is written as the
    // string "5", not as an int. Give whole-number settings as int or qlonglong.
    default:
        o[QStringLiteral("type")] = QStringLiteral("string");
        o[QStringLiteral("value")] = value.toString();
        break;
    }
    return o;
}
} // namespace

// Polls until the condition holds or the time is over. The condition is tried before the clock is
// looked at, so it runs at least once even with a timeout of 0, and once more after the last
// pause. The limit is checked only between tries: a slow condition, such as text recognition, can
// run past it.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (condition())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        // qWait runs the event loop during the pause. With a plain sleep, QProcess would not
        // notice output or an ended process, and windows of the test would not be painted.
        QTest::qWait(25);
    }
}

// ---- the program ----

Program::Program() {
    for (const char* folder : {".config", ".local/share", ".cache", ".local/state", "run", "Pictures/Glintframe"})
        QDir(home_.path()).mkpath(QString::fromLatin1(folder));
    // The XDG base directory specification wants the runtime directory open to its owner alone, so
    // the permissions are set here and not left to the umask.
    QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Program::~Program() {
    // Comes first, while the process still runs: the watch must be stopped before SIGTERM, or the
    // shutdown would be measured as a window that does not answer. After terminate the watch is
    // already gone and this does nothing.
    checkResponsiveness();
    if (isRunning()) {
        // Set before the signal is sent, because judgeEnd treats an end without this mark as the
        // program ending on its own.
        endAsked_ = true;
        ::kill(pid_t(process_->processId()), SIGTERM);
        if (!waitUntilEnded(3000)) {
            ADD_FAILURE() << "the program did not end within 3 s of SIGTERM; its threads: "
                          << threadsDoing(process_->processId()).toStdString();
            // A program that has to be killed is reported a second time by judgeEnd below, which
            // then sees an end by signal.
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
    judgeEnd();
    // Asked after judgeEnd, so that a failure found there also brings out the logs. The trace can
    // still be read because home_ is destroyed only after this body has ended.
    if (::testing::Test::HasFailure()) {
        const QString log = trace();
        std::fprintf(stderr, "---- program output ----\n%s\n---- trace (last 4000 chars) ----\n%s\n",
                     output().right(4000).toLocal8Bit().constData(), log.right(4000).toLocal8Bit().constData());
    }
}

QString Program::home() const {
    return home_.path();
}
QString Program::configDir() const {
    return home_.filePath(QStringLiteral(".config/Glintframe"));
}
QString Program::dataDir() const {
    return home_.filePath(QStringLiteral(".local/share/Glintframe"));
}
QString Program::historyDatabase() const {
    return dataDir() + QStringLiteral("/history.sqlite");
}
QString Program::saveFolder() const {
    return home_.filePath(QStringLiteral("Pictures/Glintframe"));
}
QString Program::traceFile() const {
    return home_.filePath(QStringLiteral(".local/state/Glintframe/gf-trace.log"));
}

// Starts from the environment of the test process, so that things like the display carry over, and
// then replaces what must be private to this run. Later inserts win: a variable set by the
// scenario is applied last and overrides everything above it, PATH included.
QProcessEnvironment Program::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral(".local/state")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* name : {"CLOUD_API", "WEB_SITE", "OPENROUTER", "OPENAI", "ANTHROPIC"}) {
        const QString key = QString::fromLatin1(name);
        // An endpoint that the scenario did not set is filled with a loopback address rather than
        // left out, so a value from the tester's own environment is replaced as well.
        env.insert(QStringLiteral("GLINTFRAME_ENDPOINT_") + key,
                   endpoints_.value(key, QStringLiteral("http://127.0.0.1:9")));
    }
    if (!pathPrefix_.isEmpty())
        env.insert(QStringLiteral("PATH"),
                   pathPrefix_.join(QLatin1Char(':')) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    for (auto it = environment_.begin(); it != environment_.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

void Program::writeDefaults() const {
    QVariantMap values{
        {QStringLiteral("onboarding_completed_version"), 1},
        {QStringLiteral("home_shows_on_launch"), false},
        {QStringLiteral("anonymous_analytics_enabled"), false},
        {QStringLiteral("capture_save_directory"), saveFolder()},
    };
    // The scenario's values are laid over the base values by key, so it can switch one of those
    // back, for instance setting onboarding_completed_version to 0.
    for (auto it = defaults_.begin(); it != defaults_.end(); ++it)
        values[it.key()] = it.value();
    QJsonObject root;
    for (auto it = values.begin(); it != values.end(); ++it)
        root[it.key()] = encodedDefault(it.value());
    QDir().mkpath(configDir());
    QFile file(configDir() + QStringLiteral("/defaults.json"));
    // An existing file is left alone. On a restart the program therefore finds the settings it
    // stored itself, and defaults changed after the first start no longer reach the file.
    if (!QFile::exists(file.fileName())) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(root).toJson());
    }
}

void Program::start(const QStringList& arguments) {
    judgeEnd(); // the run before, on a start after terminate()
    writeDefaults();
    arguments_ = arguments;
    // The trace file lies in the home directory and outlasts a run, so finding the line once
    // proves nothing on a second start. With one launch recorded before, the wait below needs a
    // count of two.
    const qsizetype launchesBefore = trace().count(QStringLiteral("launch finished"));
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment());
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Collects output as it comes in. The process is also the context object of the connection, so
    // the connection goes away with it when the next start replaces process_.
    QObject::connect(process_.get(), &QProcess::readyRead, process_.get(), [this] { output_ += process_->readAll(); });
    // Both marks are reset before the launch, so that a program that ends while still starting is
    // judged afresh, and as having ended on its own.
    endAsked_ = false;
    endJudged_ = false;
    process_->start(programPath(), arguments);
    ASSERT_TRUE(process_->waitForStarted(10000)) << "the program did not start";
    // Needs the process id, which exists only once the start is confirmed. The watch runs from
    // here, so stalls during the rest of the launch count too.
    watch_ = std::make_unique<StallWatch>(process_->processId());
    // Also stops waiting when the process has ended, so a crash at launch is reported at once and
    // not after 30 s; the check after it tells the two outcomes apart.
    ASSERT_TRUE(waitFor(
        [&] { return trace().count(QStringLiteral("launch finished")) > launchesBefore || !isRunning(); }, 30000))
        << "the program did not finish its launch";
    ASSERT_TRUE(isRunning()) << "the program ended during its launch: " << output().toStdString();
    // The hot keys are grabbed (and confirmed by the X server) during the launch. The icon in the tray is
    // waited for by the scenarios that use it (Screen::waitForTrayIcon).
}

// Judges a finished process once. Without a process, while it runs, or when already judged, it
// returns at once, which lets start, terminate and the destructor call it freely. The sanitizer
// check stands apart from the exit check, because a program can print a report and still exit with
// 0; one run can therefore give two failures.
void Program::judgeEnd() {
    if (!process_ || endJudged_ || process_->state() != QProcess::NotRunning)
        return;
    endJudged_ = true;
    const QString printed = output();
    if (const std::optional<QString> report = sanitizerReport(printed))
        ADD_FAILURE() << "the program wrote a sanitizer report: " << report->toStdString();
    if (!endAsked_)
        ADD_FAILURE() << "the program ended on its own, " << endOf(*process_).toStdString();
    else if (process_->exitStatus() != QProcess::NormalExit || process_->exitCode() != 0)
        ADD_FAILURE() << "the program ended " << endOf(*process_).toStdString() << " when asked to end";
}

bool Program::isRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

// Answers the milliseconds the program took to end, 0 when it was not running, and nothing when it
// was still busy after timeoutMs. In that last case the process is left running and unjudged, with
// its stall watch already stopped; the caller has to check for it.
std::optional<qint64> Program::terminate(int timeoutMs) {
    if (!isRunning())
        return 0;
    checkResponsiveness();
    endAsked_ = true;
    ::kill(pid_t(process_->processId()), SIGTERM);
    const std::optional<qint64> took = waitUntilEnded(timeoutMs);
    if (took)
        judgeEnd();
    return took;
}

std::optional<qint64> Program::waitUntilEnded(int ms) {
    // Kept in a variable because processId gives 0 once QProcess has seen the process end, and the
    // id is still needed below.
    const qint64 pid = process_->processId();
    QElapsedTimer timer;
    timer.start();
    if (!waitFor([&] { return !isRunning() || everyThreadEnding(pid); }, ms))
        return std::nullopt;
    // The time is taken before the wait for the kernel. If the threads are done after 400 ms and
    // taking the memory down lasts 3 s more, the answer is 400, so limits on quitting measure the
    // program alone.
    const qint64 took = timer.elapsed();
    // What is left is the kernel's: a process of several gigabytes (a photo-sized picture and its
    // copies) can take a busy machine seconds to take down after its last thread ran its last instruction.
    if (isRunning() && !process_->waitForFinished(120000))
        ADD_FAILURE() << "the system took more than two minutes to take the ended program down; its threads: "
                      << threadsDoing(pid).toStdString();
    return took;
}

// Ends the program and starts it with the same arguments in the same home, so settings, history
// and trace carry over. If the end fails, no second copy is started beside the first.
void Program::restart() {
    const std::optional<qint64> ended = terminate();
    ASSERT_TRUE(ended) << "the program did not end on SIGTERM";
    start(arguments_);
}

// Starts another copy with the same home and environment, whether or not the first is running, and
// returns its exit code. -1 means that it did not start or was killed after timeoutMs. A crash or
// sanitizer report is recorded as a failure here, so callers need only compare the code.
int Program::launchAgain(const QStringList& arguments, int timeoutMs) {
    QProcess second;
    second.setProcessEnvironment(environment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(programPath(), arguments);
    if (!second.waitForStarted(10000))
        return -1;
    if (!waitFor([&] { return second.state() == QProcess::NotRunning; }, timeoutMs)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    const QString printed = QString::fromLocal8Bit(second.readAll());
    if (const std::optional<QString> report = sanitizerReport(printed))
        ADD_FAILURE() << "the second launch wrote a sanitizer report: " << report->toStdString() << "\n"
                      << printed.right(4000).toStdString();
    if (second.exitStatus() == QProcess::CrashExit)
        ADD_FAILURE() << "the second launch ended " << endOf(second).toStdString() << "\n"
                      << printed.right(4000).toStdString();
    return second.exitCode();
}

void Program::checkResponsiveness() {
    if (!watch_)
        return;
    // Stopping the watch yields its figures, and resetting it makes a later call a no-op. Each run
    // is thus measured once, even when terminate is followed by the destructor.
    const PingAnswers answers = watch_->stop();
    watch_.reset();
    std::fprintf(stderr, "[ responsiveness ] %s\n", answers.summary().toLocal8Bit().constData());
    for (const PingAnswers::Wait& wait : answers.longWaits)
        std::fprintf(
            stderr, "[ responsiveness ]   waited %.0f ms (and %.0f ms the machine's) from %.3f s (%s), %s\n%s", wait.ms,
            wait.queuedMs, wait.since, wait.window.toLocal8Bit().constData(),
            stepBefore(wait.since).toLocal8Bit().constData(),
            wait.doing.isEmpty()
                ? ""
                : qPrintable(QStringLiteral("[ responsiveness ]     meanwhile, every 10 ms: %1\n").arg(wait.doing)));
    // An expectation, not an assertion: nothing in this method or its callers is cut short by a
    // stall, so the program is still asked to end.
    EXPECT_LE(answers.longestMs, stallLimitMs()) << "the program's window did not answer the window manager for "
                                                 << answers.longestMs << " ms: " << answers.summary().toStdString();
}

// Reads the whole file afresh at each call. A file that does not exist yet gives an empty text,
// which start counts as no launch so far.
QString Program::trace() const {
    QFile file(traceFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Looks through the trace from its beginning, earlier runs included, so a line that is already
// there satisfies it at once. To wait for a repeated line, compare counts as start does.
bool Program::waitForTrace(const QString& text, int timeoutMs) {
    return waitFor([&] { return trace().contains(text); }, timeoutMs);
}

QString Program::output() const {
    // Takes over bytes that readyRead has not delivered yet. They are stored raw and decoded only
    // as a whole, so a character whose bytes arrive in two reads still comes out right.
    if (process_)
        output_ += process_->readAll();
    return QString::fromLocal8Bit(output_);
}

// ---- the user ----

namespace User {
void keys(const QString& combination) {
    xdotool({QStringLiteral("key"), combination});
    QTest::qWait(30);
}
// The delay is the pause between characters in milliseconds. It counts against the 10 s that run
// allows by default: 200 characters already take about 8 s, so longer texts need more time there.
void type(const QString& text) {
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}
void moveTo(QPoint point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}
void press() {
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
}
void release() {
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}
void click(QPoint point) {
    moveTo(point);
    // The pauses leave the program time to take in the move before the press, and the press before
    // the release. They also keep the test's own windows answering.
    QTest::qWait(60);
    press();
    QTest::qWait(40);
    release();
    QTest::qWait(60);
}
void doubleClick(QPoint point) {
    moveTo(point);
    QTest::qWait(60);
    // Both clicks go out in one xdotool call, so their gap is the 80 ms given here. Two calls
    // would add the start of a second process and could exceed the double-click time.
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
    QTest::qWait(60);
}
void drag(QPoint from, QPoint to) {
    moveTo(from);
    QTest::qWait(80);
    press();
    QTest::qWait(80);
    constexpr int steps = 8;
    // The pointer travels in eight moves so that the program sees a drag and not a jump. From (0,
    // 30) to (1919, 1079) the first stop is (240, 161); at the eighth the factor is 8 / 8, so the
    // drag ends exactly on the target.
    for (int i = 1; i <= steps; ++i) {
        moveTo(from + (to - from) * i / steps);
        QTest::qWait(25);
    }
    QTest::qWait(80);
    release();
    QTest::qWait(80);
}
} // namespace User

// ---- the screen ----

namespace {
// Text as recognised and text as wanted, made comparable: recognisers mix up l, I, i, 1 and |, and O
// with 0, on small interface type.
QString comparable(QString text) {
    text = text.toLower();
    for (QChar& c : text) {
        if (c == QLatin1Char('i') || c == QLatin1Char('1') || c == QLatin1Char('|') || c == QLatin1Char('!'))
            c = QLatin1Char('l');
        else if (c == QLatin1Char('0'))
            c = QLatin1Char('o');
    }
    return text;
}
// The words of the last recognition pass made by findText, kept for the message waitForTextAt
// prints when it gives up.
QString g_lastRecognised;
} // namespace

namespace Screen {
QImage grab(const QRect& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // A null rectangle stands for the whole primary screen.
    const QRect rect = area.isNull() ? screen->geometry() : area;
    QPixmap grabbed;
    {
        // The braces limit this object's life to the grab; it is gone before the conversion below.
        const HarnessXWork reading;
        grabbed = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
    }
    // The loops that read pixels cast scan lines to QRgb, which needs this 32-bit format.
    return grabbed.toImage().convertToFormat(QImage::Format_RGB32);
}

namespace {
// Turns a window id printed by xdotool into its title and frame. Text that is not a number, such
// as the empty answer when no window is active, gives nothing.
std::optional<Window> describe(const QString& id) {
    Window window;
    bool ok = false;
    window.id = id.trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    window.title = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id.trimmed()}).trimmed();
    const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed()});
    QMap<QString, int> values;
    for (const QString& line : geometry.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList pair = line.split(QLatin1Char('='));
        // With --shell the answer is lines like "X=10"; other lines are dropped. A value that is
        // missing, say because the window closed in between, reads as 0 in the frame.
        if (pair.size() == 2)
            values[pair[0]] = pair[1].toInt();
    }
    window.frame = QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                         values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    return window;
}
} // namespace

// The pattern is a regular expression matched by xdotool, and unmapped windows are left out. Every
// id found costs two more xdotool runs, so this is slow for a pattern that fits many windows.
QList<Window> windows(const QString& titlePattern) {
    QList<Window> found;
    const QString ids =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern});
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const std::optional<Window> window = describe(id))
            found << *window;
    return found;
}

std::optional<Window> waitForWindow(const QString& titlePattern, int timeoutMs) {
    std::optional<Window> window;
    waitFor(
        [&] {
            const QList<Window> list = windows(titlePattern);
            if (list.isEmpty())
                return false;
            // When several windows match, the last one the search listed is taken. Use a pattern
            // anchored with ^ and $ to be sure of one window.
            window = list.last();
            return true;
        },
        timeoutMs);
    return window;
}

// Also true when no such window was ever open, so wait for the window to appear before the step
// that should close it.
bool waitUntilGone(const QString& titlePattern, int timeoutMs) {
    return waitFor([&] { return windows(titlePattern).isEmpty(); }, timeoutMs);
}

std::optional<Window> activeWindow() {
    return describe(xdotool({QStringLiteral("getactivewindow")}));
}

std::optional<Window> waitForActiveWindow(const QString& titlePattern, int timeoutMs) {
    const QRegularExpression pattern(titlePattern);
    std::optional<Window> active;
    const bool found = waitFor(
        [&] {
            active = activeWindow();
            return active && pattern.match(active->title).hasMatch();
        },
        timeoutMs);
    // active still holds the last window seen when time runs out, whatever its title, so the
    // result of the wait decides and not the variable.
    return found ? active : std::nullopt;
}

namespace {
// A window of the program embedded in another (not a top-level of its own), as the tray has it.
struct EmbeddedIcon {
    xcb_window_t window = 0;
    xcb_window_t parent = 0;
    bool shown = false;    // _XEMBED_INFO says it is to be mapped
    bool viewable = false; // the X server has it viewable on the screen
    // In root window coordinates; stays null when the X server no longer knows the window.
    QRect onScreen;
};

// WM_CLASS holds two strings, each ended by a zero byte: the instance name, then the class name.
// Splitting at the zeros and taking the first gives the instance. A window without the property
// gives an empty name.
QByteArray wmClassInstance(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_property_reply_t* klass =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    const QByteArray instance = klass ? QByteArray(static_cast<const char*>(xcb_get_property_value(klass)),
                                                   xcb_get_property_value_length(klass))
                                            .split('\0')
                                            .value(0)
                                      : QByteArray();
    std::free(klass);
    return instance;
}

// The program's windows embedded in another (inside the tray): they carry _XEMBED_INFO, sit at least
// two levels below the root and are not managed by the window manager.
std::vector<EmbeddedIcon> embeddedIcons(xcb_connection_t* c, xcb_window_t root) {
    std::vector<EmbeddedIcon> icons;
    const xcb_atom_t embedInfo = xAtom(c, "_XEMBED_INFO", true);
    const xcb_atom_t wmState = xAtom(c, "WM_STATE", false);
    if (embedInfo == XCB_ATOM_NONE)
        return icons;
    // Breadth first through the tree: each window with its parent and depth.
    struct Node {
        xcb_window_t window;
        xcb_window_t parent;
        int depth;
    };
    // The root has depth 0 and its children depth 1, so the test for depth below 2 further down
    // skips direct children of the root, though their own children are still visited.
    std::vector<Node> level{{root, XCB_WINDOW_NONE, 0}};
    while (!level.empty()) {
        std::vector<Node> next;
        for (const Node& node : level) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, node.window), nullptr);
            // Windows can vanish between two requests. The reply is then null, and that branch of
            // the tree is passed over.
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                next.push_back({children[i], node.window, node.depth + 1});
            std::free(tree);
        }
        for (const Node& node : next) {
            if (node.depth < 2)
                continue;
            xcb_get_property_reply_t* info =
                xcb_get_property_reply(c, xcb_get_property(c, 0, node.window, embedInfo, XCB_ATOM_ANY, 0, 2), nullptr);
            const bool hasInfo = info && xcb_get_property_value_length(info) >= 8;
            // The property holds two 32-bit values, version and flags, and the lowest flag bit is
            // XEMBED_MAPPED. The length check before it makes sure that both are there before the
            // second is read.
            const bool shown = hasInfo && (static_cast<const uint32_t*>(xcb_get_property_value(info))[1] & 1u) != 0;
            std::free(info);
            if (!hasInfo || wmClassInstance(c, node.window) != "glintframe")
                continue;
            // A top-level window framed by the window manager carries _XEMBED_INFO too, and WM_STATE,
            // which the window manager gives only to what it manages.
            xcb_get_property_reply_t* managed =
                xcb_get_property_reply(c, xcb_get_property(c, 0, node.window, wmState, XCB_ATOM_ANY, 0, 1), nullptr);
            // For a property that the window does not have, the server still replies, with the
            // type None, so the reply alone proves nothing.
            const bool topLevel = managed && managed->type != XCB_ATOM_NONE;
            std::free(managed);
            if (topLevel)
                continue;
            EmbeddedIcon icon{node.window, node.parent, shown, false, QRect()};
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, node.window), nullptr);
            icon.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, node.window), nullptr);
            // A window's geometry is relative to its parent. Translating its corner (0, 0) to the
            // root gives the place on the screen.
            xcb_translate_coordinates_reply_t* at =
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, node.window, root, 0, 0), nullptr);
            if (geometry && at)
                icon.onScreen = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
            std::free(geometry);
            std::free(at);
            icons.push_back(icon);
        }
        level = std::move(next);
    }
    return icons;
}

// Where the program's icon shows in the desktop's tray: an embedded window of the program that says it
// is to be shown and that the X server has viewable, wholly on the screen. Nothing while the tray has not
// taken it in, nor while the tray is still making room for it: the tray takes an icon in at its own
// place at the screen's edge, mostly off the screen, and only then grows and moves to show it.
std::optional<QRect> trayIconOnScreen() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::optional<QRect> found;
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for, and the disconnect below is due in both cases.
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The first icon that passes is kept. One 24 pixels wide at x = 1910 would reach past the
        // right edge at 1920 and is refused, as is a window one pixel wide or high.
        for (const EmbeddedIcon& icon : embeddedIcons(c, root))
            if (!found && icon.shown && icon.viewable && icon.onScreen.width() > 1 && icon.onScreen.height() > 1 &&
                QRect(0, 0, 1920, 1080).contains(icon.onScreen))
                found = icon.onScreen;
    }
    xcb_disconnect(c);
    return found;
}

// Compares each pixel with the top left one. An empty picture has nothing to compare and counts as
// one colour, so a failed grab is taken as not painted yet.
bool oneColour(const QImage& shot) {
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != shot.pixel(0, 0))
                return false;
    return true;
}

} // namespace

// Describes the tray in words for a failure message. It lists hidden, unpainted and off-screen
// icons too, which trayIconOnScreen leaves out, so the text shows at which stage an icon got
// stuck.
QString trayState() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return QStringLiteral("no connection to the X server");
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QString state;
    const xcb_atom_t selection = xAtom(c, "_NET_SYSTEM_TRAY_S0", false);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    state += owner && owner->owner != XCB_WINDOW_NONE
                 ? QStringLiteral("the tray selection is owned by 0x%1").arg(owner->owner, 0, 16)
                 : QStringLiteral("no tray owns the tray selection");
    std::free(owner);
    const std::vector<EmbeddedIcon> icons = embeddedIcons(c, root);
    if (icons.empty())
        state += QStringLiteral("; no window of the program is embedded in another");
    for (const EmbeddedIcon& icon : icons)
        state += QStringLiteral("; embedded window 0x%1 in 0x%2 at %3,%4 %5x%6, %7, %8%9")
                     .arg(icon.window, 0, 16)
                     .arg(icon.parent, 0, 16)
                     .arg(icon.onScreen.x())
                     .arg(icon.onScreen.y())
                     .arg(icon.onScreen.width())
                     .arg(icon.onScreen.height())
                     .arg(icon.shown ? QStringLiteral("asks to be shown") : QStringLiteral("asks to stay hidden"))
                     .arg(icon.viewable ? QStringLiteral("viewable") : QStringLiteral("not viewable"))
                     .arg(icon.viewable && oneColour(grab(icon.onScreen)) ? QStringLiteral(", painted in one colour")
                                                                          : QString());
    xcb_disconnect(c);
    return state;
}

std::optional<QRect> waitForTrayIcon(int timeoutMs) {
    std::optional<QRect> icon;
    // A window can be viewable before its first painting, so a place on the screen is not enough:
    // the icon must also show a second colour. Without that, icon may hold a place although the
    // wait failed, and nothing is returned.
    const bool painted = waitFor(
        [&] {
            icon = trayIconOnScreen();
            return icon && !oneColour(grab(*icon));
        },
        timeoutMs);
    return painted ? icon : std::nullopt;
}

namespace {
struct RecognisedWord {
    // Block, paragraph and line number joined as "2.1.3"; two words with the same key stand on one
    // line.
    QString line;
    QRect box; // in the picture given to the recogniser
    QString text;
};

// The words of a picture with their places, one recognition pass.
QList<RecognisedWord> recogniseWords(const QImage& picture) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    if (!picture.save(file))
        return {};
    // One line per recognised word: level, page, block, paragraph, line, word, left, top, width, height,
    // confidence, text.
    const QString tsv = run(
        QStringLiteral("tesseract"),
        {file, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("11"), QStringLiteral("tsv")}, 30000);
    QList<RecognisedWord> words;
    for (const QString& row : tsv.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = row.split(QLatin1Char('\t'));
        // Level 5 marks the rows for single words. The test also drops the heading row, the rows
        // for pages, blocks and lines, and words that are only blanks.
        if (f.size() < 12 || f[0] != QLatin1String("5") || f[11].trimmed().isEmpty())
            continue;
        words.append({f[2] + QLatin1Char('.') + f[3] + QLatin1Char('.') + f[4],
                      QRect(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt()), f[11].trimmed()});
    }
    return words;
}

// A picture as the recogniser reads small interface type best: grey and enlarged, and for text on
// tinted buttons cut to black and white.
enum class Preparation { grey, blackAndWhite };
QImage prepared(const QImage& shot, int scale, Preparation how) {
    QImage grey(shot.size(), QImage::Format_Grayscale8);
    const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = uchar(qGray(in[x]));
    }
    // Enlarged before the cut to black and white, so that the cut works on the smoothed edges.
    // Word boxes found in this picture are larger by the same scale and have to be divided by it.
    grey = grey.scaled(shot.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (how != Preparation::grey) {
        const int cut = 153;
        for (int y = 0; y < grey.height(); ++y) {
            uchar* line = grey.scanLine(y);
            // Grey values up to 152 become black and those from 153 up become white.
            for (int x = 0; x < grey.width(); ++x)
                line[x] = line[x] < cut ? 0 : 255;
        }
    }
    return grey;
}
} // namespace

// Reads the area as one block of text (page mode 6) and folds line breaks and runs of blanks into
// single spaces, so a phrase wrapped over two lines can still be found. findText uses the mode for
// scattered text instead, since it needs places.
QString text(const QRect& area) {
    const QImage shot = prepared(grab(area), 2, Preparation::grey);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    if (!shot.save(file))
        return {};
    return run(QStringLiteral("tesseract"),
               {file, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("6")}, 30000)
        .simplified();
}

std::optional<QPoint> findText(const QRect& area, const QString& words) {
    // Grabbed once for all passes, so that they read the same moment and differ only in how the
    // picture is prepared.
    const QImage shot = grab(area);
    const QStringList wanted = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Punctuation is stripped after the letters are made alike. Wanted words of three letters or
    // more may carry one extra character: "lDone" passes for "Done", "Abandoned" does not. Shorter
    // words such as "in" must match exactly.
    const auto same = [](const QString& seen, const QString& want) {
        QString s = comparable(seen);
        s.remove(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}+#]")));
        QString w = comparable(want);
        w.remove(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}+#]")));
        // A button's rounded edge can come out as a letter stuck to its label.
        return !w.isEmpty() && (s == w || (w.size() >= 3 && s.size() <= w.size() + 1 && s.contains(w)));
    };
    const struct {
        int scale;
        Preparation how;
    } passes[] = {{2, Preparation::grey}, {3, Preparation::grey}, {2, Preparation::blackAndWhite}};
    QStringList seenWords;
    std::optional<QPoint> inALine;
    // A match that fills its whole line ends the search at once. A match inside a longer line is
    // only remembered, and the remaining passes still run in case one of them sees the label by
    // itself.
    for (const auto& pass : passes) {
        const QList<RecognisedWord> recognised = recogniseWords(prepared(shot, pass.scale, pass.how));
        seenWords.clear();
        for (const RecognisedWord& w : recognised)
            seenWords << w.text;
        g_lastRecognised = seenWords.join(QLatin1Char(' '));
        // A label on its own (a button's) wins over the same words inside a longer line, in any pass.
        for (qsizetype i = 0; i + wanted.size() <= recognised.size(); ++i) {
            bool match = true;
            QRect box;
            for (qsizetype k = 0; k < wanted.size() && match; ++k) {
                const RecognisedWord& w = recognised[i + k];
                // The words must follow each other on the line of the first one; a phrase broken
                // over two lines is not found here.
                match = w.line == recognised[i].line && same(w.text, wanted[k]);
                box = box.united(w.box);
            }
            if (!match)
                continue;
            // Back from the enlarged picture to the screen: with the area at (100, 200), a box
            // centred on (90, 60) and scale 3, the point is (130, 220).
            const QPoint centre = area.topLeft() + box.center() / pass.scale;
            // For "Sign in" inside "Click to sign in" the match ends the line but does not start
            // it, so it counts only as the fallback.
            const bool startsLine = i == 0 || recognised[i - 1].line != recognised[i].line;
            const qsizetype end = i + wanted.size();
            const bool endsLine = end == recognised.size() || recognised[end].line != recognised[i].line;
            if (startsLine && endsLine)
                return centre;
            if (!inALine)
                inALine = centre;
        }
    }
    return inALine;
}

// Each try may take three recognition passes, so the real wait can be well over timeoutMs. On
// giving up it prints the words last recognised and, if GF_SCENARIO_SHOTS names an existing
// folder, saves a fresh grab of the area there.
std::optional<QPoint> waitForTextAt(const QRect& area, const QString& words, int timeoutMs) {
    std::optional<QPoint> found;
    waitFor(
        [&] {
            found = findText(area, words);
            return found.has_value();
        },
        timeoutMs);
    if (!found && !qEnvironmentVariableIsEmpty("GF_SCENARIO_SHOTS"))
        grab(area).save(qEnvironmentVariable("GF_SCENARIO_SHOTS") + QStringLiteral("/missing-") +
                        QString(words).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".png"));
    if (!found)
        std::fprintf(stderr, "\"%s\" is not on the screen; it shows: %s\n", words.toLocal8Bit().constData(),
                     g_lastRecognised.toLocal8Bit().constData());
    return found;
}

std::optional<QPoint> findColour(const QRect& area, const QColor& colour, int tolerance) {
    const QImage shot = grab(area);
    // The centre of mass: a filled button outweighs a thin icon of the same colour beside it.
    qint64 sumX = 0;
    qint64 sumY = 0;
    qint64 count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            // Each channel is compared on its own: for 240 and a tolerance of 4, values from 236
            // to 244 pass. Two separate patches of the colour would give a point between them, so
            // the area should hold just one.
            if (std::abs(qRed(line[x]) - colour.red()) <= tolerance &&
                std::abs(qGreen(line[x]) - colour.green()) <= tolerance &&
                std::abs(qBlue(line[x]) - colour.blue()) <= tolerance) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    // A handful of stray pixels is no find. This also keeps the division below from meeting a
    // count of 0.
    if (count < 20)
        return std::nullopt;
    return area.topLeft() + QPoint(int(sumX / count), int(sumY / count));
}

bool waitForText(const QRect& area, const QString& words, int timeoutMs) {
    // A plain search in the recognised text without regard to word limits, so "Set" is also found
    // in "Settings". Use waitForTextAt where a whole word or its place matters.
    return waitFor([&] { return comparable(text(area)).contains(comparable(words)); }, timeoutMs);
}
} // namespace Screen

// ---- the clipboard ----

namespace Clipboard {
QImage image() {
    return QGuiApplication::clipboard()->image();
}
QString text() {
    return QGuiApplication::clipboard()->text();
}
// On X11 the text stays with this process and is handed over when another program asks. Pasting
// into the program therefore needs the event loop here to run, as it does during the waits.
void setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}
} // namespace Clipboard

// ---- the keyring ----

namespace Keyring {
// Stores under the two attributes service and account, and lookup must ask with the same pair. The
// tool runs in the test's own environment, not in the one made for the program. False covers a
// missing tool, a timeout and a refusal alike.
bool store(const QString& account, const QString& secret) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=Glintframe"), QStringLiteral("service"),
                QStringLiteral("app.glintframe"), QStringLiteral("account"), account});
    if (!tool.waitForStarted(5000))
        return false;
    tool.write(secret.toUtf8());
    // The secret goes in through standard input, which keeps it out of the process list. Closing
    // the channel marks its end; without that the tool would wait for more.
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

std::optional<QString> lookup(const QString& account) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                               QStringLiteral("app.glintframe"), QStringLiteral("account"), account});
    // An unknown account and a tool that fails both give nothing; the caller cannot tell them
    // apart.
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}
} // namespace Keyring

// ---- the history ----

HistoryReader::HistoryReader(const QString& databasePath) : path_(databasePath) {}

// Opens the database anew for each query, read-only, so a missing file is not created. A missing
// file, a faulty statement and a query without rows all give an empty list.
QList<QVariantMap> HistoryReader::rows(const QString& sql) const {
    QList<QVariantMap> result;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed.
        // Closing a null handle does nothing.
        sqlite3_close(db);
        return result;
    }
    // The program may be writing at the same moment; a locked database is retried for up to 5 s
    // before the query gives up.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QVariantMap row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // Rows are keyed by column name, so two columns of one name leave only the later
                // value. Give them aliases in the query.
                const QString name = QString::fromUtf8(sqlite3_column_name(statement, i));
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                    row[name] = qlonglong(sqlite3_column_int64(statement, i));
                    break;
                case SQLITE_FLOAT:
                    row[name] = sqlite3_column_double(statement, i);
                    break;
                case SQLITE_NULL:
                    row[name] = QVariant();
                    break;
                // Text and blobs both come this way and are read as UTF-8 up to the first zero
                // byte.
                default:
                    row[name] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
                    break;
                }
            }
            result << row;
        }
    }
    // The statement has to be finalized before the connection is closed, or sqlite3_close refuses
    // with SQLITE_BUSY. A statement that was never prepared is null, which is allowed here.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

int HistoryReader::count(const QString& sql) const {
    const QList<QVariantMap> result = rows(sql);
    if (result.isEmpty() || result.first().isEmpty())
        return -1;
    // The map is sorted by column name, so with several columns this is the alphabetically first
    // one and not the first in the query; select a single column. -1 above means no answer, as
    // opposed to a count of 0.
    return result.first().first().toInt();
}

double differingFraction(const QImage& a, const QImage& b, int tolerance) {
    // Pictures of unequal size, or null ones, count as wholly different, which also rules out a
    // division by zero at the end.
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // A pixel counts once, as soon as one channel is off by more than the tolerance. In a
            // picture of 1600 x 900, which has 1,440,000 pixels, a fraction below 0.01 means fewer
            // than 14,400 such pixels.
            if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance ||
                std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance)
                ++differing;
        }
    }
    return double(differing) / double(qint64(x.width()) * x.height());
}

} // namespace Scenario
