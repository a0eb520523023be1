#pragma once

#include "platform/LineSplitter.h"

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QQueue>
#include <QStringList>
#include <memory>

class QProcess;

// A child process spoken to in LF-terminated lines over its standard input and output. Output is read
// on the main thread as it arrives and never blocks it; standard error is drained into a bounded tail
// kept for diagnostics. One object runs one process once.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString program; // an absolute path
        QStringList arguments;
        QProcessEnvironment environment;
        QString workingDirectory;
        qsizetype maxLineBytes = 64 * 1024 * 1024;
        qsizetype stderrTailBytes = 16 * 1024;
    };

    explicit ChildProcess(Options options, QObject* parent = nullptr);
    ~ChildProcess() override;

    // Starts the process; on failure answers false and puts the reason in errorText.
    bool start(QString* errorText);
    bool isRunning() const;
    qint64 processId() const;
    // Writes line + LF; false when the process is not running or the pipe refused the bytes.
    bool writeLine(const QByteArray& line);
    // Closes standard input and gives the process graceMs to end by itself, then terminates and, if
    // that is ignored too, kills it. Returns at once: all of that happens on the event loop, and a
    // process still running when the program quits is killed. Reports nothing afterwards: no lines, no
    // exit.
    void stop(int graceMs);
    // The last bytes the process wrote to standard error.
    QByteArray standardErrorTail() const { return stderrTail_; }

Q_SIGNALS:
    void lineReceived(const QByteArray& line);
    // A line grew past maxLineBytes; it was dropped.
    void lineTooLong();
    void exited(int exitCode, bool crashed);

private:
    void readStandardOutput();
    void readStandardError();

    Options options_;
    std::unique_ptr<QProcess> process_;
    LineSplitter splitter_;
    QQueue<QByteArray> queuedLines_;
    QByteArray stderrTail_;
    bool stopped_ = false;
};
