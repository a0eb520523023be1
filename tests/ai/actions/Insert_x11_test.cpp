#include "ai/actions/InsertService.h"
#include "platform/WindowList.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>

namespace {
const char* helperVariable = "GF_INSERT_TARGET_HELPER";

QByteArray pngBytes() {
    QImage image(5, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// The other program of the round trip: a window with a line edit that owns the clipboard (a PNG) and
// reports what is pasted into it. It runs only when the test below starts it.
TEST(InsertTargetHelper, DISABLED_Run) {
    if (qEnvironmentVariableIsEmpty(helperVariable))
        GTEST_SKIP() << "runs only as the paste target of InsertX11.PastesIntoAnotherProgram";
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), pngBytes());
    QGuiApplication::clipboard()->setMimeData(mime);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Paste target"));
    edit.resize(400, 40);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QObject::connect(&edit, &QLineEdit::textChanged,
                     [](const QString& text) { std::cout << "TEXT:" << text.toStdString() << std::endl; });
    QObject::connect(&edit, &QLineEdit::textChanged, [] {
        // Reports whether the clipboard holds its PNG again once the paster gave it back.
        QTimer::singleShot(1800, [] {
            const QMimeData* now = QGuiApplication::clipboard()->mimeData();
            std::cout << "CLIPBOARD-PNG:"
                      << (now && now->data(QStringLiteral("image/png")) == pngBytes() ? "same" : "differs")
                      << std::endl;
        });
    });
    std::cout << "WINDOW:" << edit.winId() << std::endl;
    // The test ends it when done; the bound is for a person trying it by hand, who sets the variable to
    // the seconds to wait.
    QTest::qWait(std::max(120, qEnvironmentVariableIntValue(helperVariable)) * 1000);
}

TEST(InsertX11, PastesIntoAnotherProgramAndGivesTheClipboardBack) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X11 display";
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(helperVariable), QStringLiteral("1"));
    helper.setProcessEnvironment(env);
    helper.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=InsertTargetHelper.DISABLED_Run"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(helper.waitForStarted());
    quint32 window = 0;
    QString output;
    for (int i = 0; i < 300 && !window; ++i) { // 30 s for a sanitized start on a busy machine
        helper.waitForReadyRead(100);
        output += QString::fromUtf8(helper.readAllStandardOutput());
        const qsizetype at = output.indexOf(QStringLiteral("WINDOW:"));
        if (at >= 0 && output.indexOf('\n', at) > at)
            window = output.mid(at + 7, output.indexOf('\n', at) - at - 7).toUInt();
    }
    ASSERT_NE(window, 0u) << output.toStdString();
    // Managed by the window manager: only then can it be brought to the front.
    GF_TRY_VERIFY([&] {
        const std::optional<QList<WindowListEntry>> windows = WindowList::shared().onScreenWindows();
        return windows && std::any_of(windows->begin(), windows->end(),
                                      [&](const WindowListEntry& w) { return w.windowId == window; });
    }());

    // Our own window is in front when Insert is pressed, as the answer card is.
    QWidget card;
    card.resize(200, 100);
    card.show();
    card.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    card.hide();

    // The window manager brings the target to the front in its own time: here the wait for it has the
    // suite's bound, not the program's.
    InsertService::Timings timings;
    timings.activationTimeoutMs = 30000;
    InsertService::setTimingsForTesting(timings);
    const auto restoreTimings = qScopeGuard([] { InsertService::setTimingsForTesting({}); });
    bool pasted = false;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        pasted = co_await InsertService::insertAndWait(QStringLiteral("The answer"), window);
        done = true;
    };
    [[maybe_unused]] QCoro::Task<> task = run();
    GF_TRY_VERIFY(done);
    EXPECT_TRUE(pasted);
    for (int i = 0; i < 300 && !output.contains(QStringLiteral("TEXT:The answer")); ++i) {
        helper.waitForReadyRead(100);
        output += QString::fromUtf8(helper.readAllStandardOutput());
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(output.contains(QStringLiteral("TEXT:The answer"))) << output.toStdString();
    // A second later the clipboard holds the other program's PNG again, byte for byte.
    const auto clipboardPNG = [] {
        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        return now ? now->data(QStringLiteral("image/png")) : QByteArray();
    };
    GF_TRY_VERIFY(!clipboardPNG().isEmpty());
    EXPECT_EQ(clipboardPNG(), pngBytes());
    helper.kill();
    helper.waitForFinished();
}
