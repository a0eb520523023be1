#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QQueue>
#include <QTimer>

namespace {
// Processes that were stopped but have not ended yet. At the program's end they are killed: nothing
// waits for them then either.
QList<QPointer<QProcess>>& lingering() {
    static QList<QPointer<QProcess>> list;
    return list;
}

bool& quitting() {
    static bool flag = false;
    return flag;
}

// Connected when the first process starts: once the program quits, a stopped process gets no grace.
void killLingeringAtQuit() {
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        quitting() = true;
        for (const QPointer<QProcess>& process : std::as_const(lingering()))
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
    });
}
} // namespace

ChildProcess::ChildProcess(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), process_(std::make_unique<QProcess>()),
      splitter_(options_.maxLineBytes) {}

ChildProcess::~ChildProcess() {
    if (isRunning())
        stop(0);
}

bool ChildProcess::start(QString* errorText) {
    if (!QDir::isAbsolutePath(options_.program)) {
        if (errorText)
            *errorText = QStringLiteral("The program path is not absolute.");
        return false;
    }
    process_->setProgram(options_.program);
    process_->setArguments(options_.arguments);
    process_->setProcessEnvironment(options_.environment);
    if (!options_.workingDirectory.isEmpty())
        process_->setWorkingDirectory(options_.workingDirectory);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process_.get(), &QProcess::readyReadStandardOutput, this, &ChildProcess::readStandardOutput);
    connect(process_.get(), &QProcess::readyReadStandardError, this, &ChildProcess::readStandardError);
    connect(process_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (stopped_)
            return;
        // Lines written just before the exit are still read before the exit is reported.
        const QPointer<ChildProcess> self(this);
        readStandardOutput();
        if (self && !stopped_)
            Q_EMIT exited(code, status == QProcess::CrashExit);
    });
    killLingeringAtQuit();
    process_->start(QIODevice::ReadWrite);
    if (!process_->waitForStarted(10'000)) {
        if (errorText)
            *errorText = process_->errorString();
        stopped_ = true;
        return false;
    }
    return true;
}

bool ChildProcess::isRunning() const {
    return process_->state() == QProcess::Running && !stopped_;
}

qint64 ChildProcess::processId() const {
    return process_->processId();
}

bool ChildProcess::writeLine(const QByteArray& line) {
    if (!isRunning())
        return false;
    QByteArray framed = line;
    framed.append('\n');
    return process_->write(framed) == framed.size();
}

void ChildProcess::stop(int graceMs) {
    stopped_ = true;
    process_->disconnect(this);
    if (process_->state() == QProcess::NotRunning)
        return;
    process_->closeWriteChannel();
    // The caller is the UI thread: it never waits for the process. The process gets its grace time,
    // then a request to terminate, then half a second later a kill; it is let go of once it has ended.
    QProcess* process = process_.release();
    process_ = std::make_unique<QProcess>();
    if (quitting()) {
        // No event loop will give it its grace; killing does not wait either.
        process->kill();
        return;
    }
    lingering().removeIf([](const QPointer<QProcess>& p) { return !p; });
    lingering().append(process);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(std::max(graceMs, 0), process, [process] {
        process->terminate();
        QTimer::singleShot(500, process, [process] { process->kill(); });
    });
}

void ChildProcess::readStandardOutput() {
    // Lines are queued before any is reported: a receiver that runs a nested event loop makes this
    // function run again inside the report, and the queue keeps the lines in their order without the
    // splitter being entered twice.
    bool withinCap = true;
    while (!stopped_ && process_->bytesAvailable() > 0) {
        const QByteArray chunk = process_->read(256 * 1024);
        if (chunk.isEmpty())
            break;
        withinCap = splitter_.feed(chunk, [this](QByteArrayView line) {
            if (!line.isEmpty())
                queuedLines_.enqueue(line.toByteArray());
        }) && withinCap;
    }
    QPointer<ChildProcess> self(this);
    while (self && !stopped_ && !queuedLines_.isEmpty())
        Q_EMIT lineReceived(queuedLines_.dequeue());
    if (!withinCap && self && !stopped_)
        Q_EMIT lineTooLong();
}

void ChildProcess::readStandardError() {
    stderrTail_.append(process_->readAllStandardError());
    if (stderrTail_.size() > options_.stderrTailBytes)
        stderrTail_.remove(0, stderrTail_.size() - options_.stderrTailBytes);
}
