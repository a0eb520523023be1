#include "ai/actions/InsertService.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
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
    // The test waits 8 s; a person trying it by hand sets the variable to the seconds to wait.
    QTest::qWait(std::max(8, qEnvironmentVariableIntValue(helperVariable)) * 1000);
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
    for (int i = 0; i < 100 && !window; ++i) {
        helper.waitForReadyRead(100);
        output += QString::fromUtf8(helper.readAllStandardOutput());
        const qsizetype at = output.indexOf(QStringLiteral("WINDOW:"));
        if (at >= 0 && output.indexOf('\n', at) > at)
            window = output.mid(at + 7, output.indexOf('\n', at) - at - 7).toUInt();
    }
    ASSERT_NE(window, 0u) << output.toStdString();
    QTest::qWait(300);

    // Our own window is in front when Insert is pressed, as the answer card is.
    QWidget card;
    card.resize(200, 100);
    card.show();
    card.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    card.hide();

    bool pasted = false;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        pasted = co_await InsertService::insertAndWait(QStringLiteral("The answer"), window);
        done = true;
    };
    [[maybe_unused]] QCoro::Task<> task = run();
    GF_TRY_VERIFY_WITH_TIMEOUT(done, 5000);
    EXPECT_TRUE(pasted);
    for (int i = 0; i < 40 && !output.contains(QStringLiteral("TEXT:The answer")); ++i) {
        helper.waitForReadyRead(100);
        output += QString::fromUtf8(helper.readAllStandardOutput());
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(output.contains(QStringLiteral("TEXT:The answer"))) << output.toStdString();
    // A second later the clipboard holds the other program's PNG again, byte for byte.
    QTest::qWait(1300);
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->data(QStringLiteral("image/png")), pngBytes());
    helper.kill();
    helper.waitForFinished();
}
