/*
 * Checks that trace lines of about 9 KB, written at the same time by two processes or by two
 * threads of one process, arrive whole and in each writer's order. The process test starts this
 * same test program twice, selects the disabled writer test with a filter, and passes the file
 * path and writer name through environment variables. Both tests then hand the finished log to one
 * checker, which depends on the writers using the same line shape, line count and padding length.
 */
#include "platform/TraceLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The writer test skips itself while this variable is unset, so a plain run that includes disabled
// tests writes nothing here.
constexpr const char* kPathVariable = "GF_TRACE_TEST_PATH";
constexpr const char* kNameVariable = "GF_TRACE_TEST_WRITER";
constexpr int kLines = 200;
// Longer than stdio's scratch buffer, so a line split into several writes would show.
constexpr int kPadding = 9000;

QList<QByteArray> linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting text that ends in a line feed leaves an empty last piece: "a\nb\n" gives "a", "b"
    // and "". Without dropping it the list would be one longer than the number of lines.
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Every line is whole, and each writer's lines are all there, in its own order.
void expectWholeLines(const QList<QByteArray>& lines, const QStringList& writers) {
    // Anchored at both ends with an exact padding length, so a line with foreign bytes inside or a
    // missing tail does not match.
    const QRegularExpression shape(QStringLiteral("^\\[Glintframe\\] writer=(\\w+) i=(\\d+) x{%1}$").arg(kPadding));
    // The number expected next from each writer; a writer not seen before starts at 0.
    QMap<QString, int> next;
    int whole = 0;
    for (const QByteArray& line : lines) {
        if (!line.contains(" i="))
            continue; // other output of the child test programs
        const auto match = shape.match(QString::fromUtf8(line));
        ASSERT_TRUE(match.hasMatch()) << "torn line starting " << line.left(60).toStdString();
        const QString writer = match.captured(1);
        EXPECT_EQ(match.captured(2).toInt(), next[writer]) << writer.toStdString();
        // Continues from the number just seen, so after 0, 1, 3, 4 only the 3 is reported and not
        // each line after the gap.
        next[writer] = match.captured(2).toInt() + 1;
        ++whole;
    }
    EXPECT_EQ(whole, kLines * writers.size());
    for (const QString& writer : writers)
        EXPECT_EQ(next.value(writer), kLines) << writer.toStdString();
}
} // namespace

// Runs only inside the writer processes that TraceLogConcurrency.TwoProcessesNeverTearALine starts.
TEST(TraceLogWriter, DISABLED_WritesWhenAsked) {
    const QString path = qEnvironmentVariable(kPathVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "only runs as a writer process";
    TraceLog::setPathForTesting(path);
    const QString name = qEnvironmentVariable(kNameVariable);
    const QString padding(kPadding, QLatin1Char('x'));
    for (int i = 0; i < kLines; ++i)
        debugTrace(QStringLiteral("[Glintframe] writer=%1 i=%2 %3").arg(name).arg(i).arg(padding));
}

TEST(TraceLogConcurrency, TwoProcessesNeverTearALine) {
    QTemporaryDir dir;
    const QString tracePath = dir.path() + "/gf-trace.log";
    const QString stderrPath = dir.path() + "/stderr.log";
    QList<QProcess*> writers;
    for (const QString name : {"first", "second"}) {
        auto* process = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kPathVariable, tracePath);
        environment.insert(kNameVariable, name);
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(QProcess::nullDevice());
        // Both share one log of their standard error, as two instances started from one terminal do.
        process->setStandardErrorFile(stderrPath, QIODevice::Append);
        writers << process;
    }
    // Both are started before either is waited for; otherwise their writes could not overlap.
    for (QProcess* process : writers)
        process->start(QCoreApplication::applicationFilePath(),
                       {"--gtest_filter=TraceLogWriter.*", "--gtest_also_run_disabled_tests"});
    for (QProcess* process : writers) {
        EXPECT_TRUE(process->waitForFinished(60'000));
        // A skipped writer test also exits with 0; the line counts below would show that.
        EXPECT_EQ(process->exitCode(), 0);
        delete process;
    }
    {
        SCOPED_TRACE("trace file");
        expectWholeLines(linesOf(tracePath), {"first", "second"});
    }
    {
        SCOPED_TRACE("standard error");
        expectWholeLines(linesOf(stderrPath), {"first", "second"});
    }
}

TEST(TraceLogConcurrency, ThreadsOfOneProcessNeverTearALine) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/gf-trace.log";
    const QString padding(kPadding, QLatin1Char('x'));
    std::vector<std::thread> threads;
    // The lambda copies the name, which ends with each turn of the loop, while the thread runs on.
    for (const QString name : {"left", "right"})
        threads.emplace_back([=] {
            for (int i = 0; i < kLines; ++i)
                TraceLog::appendLine(path,
                                     QStringLiteral("[Glintframe] writer=%1 i=%2 %3").arg(name).arg(i).arg(padding));
        });
    // Joined before the file is read, and because destroying a joinable std::thread ends the
    // program.
    for (auto& t : threads)
        t.join();
    expectWholeLines(linesOf(path), {"left", "right"});
}
