#pragma once

#include "FakeHttpServer.h"
#include "ScenarioHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFont>
#include <QPainter>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// What every scenario starts from: the program with a fresh home, not yet started, and the tools a
// user's desktop has.
class ScenarioTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed: scenarios press keys through it";
    }
    // The capture hot key, then an area dragged out from one corner to the other, as the user selects
    // it: the overlay waits for the output key that follows (wrap in ASSERT_NO_FATAL_FAILURE).
    void selectArea(QPoint from, QPoint to) {
        const qsizetype opened = program.trace().count(QStringLiteral("overlay opens kind=selection"));
        Scenario::User::keys(QStringLiteral("alt+shift+s"));
        ASSERT_TRUE(Scenario::waitFor(
            [&] { return program.trace().count(QStringLiteral("overlay opens kind=selection")) > opened; }, 5000))
            << "the hot key opened no overlay";
        QTest::qWait(400);
        Scenario::User::drag(from, to);
    }

    Scenario::Program program;
};

// A window of the test's own that shows a fixed picture where the test puts it: the "other
// application" on the screen that a user captures.
class PictureWindow : public QWidget {
public:
    explicit PictureWindow(QImage picture, QPoint at) : picture_(std::move(picture)) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(QRect(at, picture_.size()));
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
    }

private:
    QImage picture_;
};

// A picture with ordinary interface text on it (words a search should find) and some colour.
inline QImage documentPicture(QSize size, const QStringList& lines) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 247));
    QPainter p(&image);
    p.fillRect(0, 0, size.width(), 36, QColor(52, 101, 164));
    p.fillRect(size.width() - 120, size.height() - 90, 90, 60, QColor(220, 120, 40));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    int y = 80;
    for (const QString& line : lines) {
        p.drawText(QPoint(30, y), line);
        y += 36;
    }
    return image;
}

// An OpenRouter stand-in's answer: the pieces streamed as server-sent events, then the end.
inline FakeHttpServer::Response streamedAnswer(const QStringList& pieces) {
    FakeHttpServer::Response response;
    response.contentType = QStringLiteral("text/event-stream");
    for (const QString& piece : pieces) {
        const QJsonObject delta{{QStringLiteral("content"), piece}};
        const QJsonObject choice{{QStringLiteral("delta"), delta}};
        const QJsonObject chunk{{QStringLiteral("choices"), QJsonArray{choice}}};
        response.chunks.append({"data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n"});
    }
    response.chunks.append({QByteArray("data: [DONE]\n\n")});
    return response;
}

// A user who set OpenRouter up on an earlier day (its key in the keyring, chosen as the provider),
// answered by a loopback server.
class ScenarioWithOpenRouter : public ScenarioTestBase {
protected:
    void SetUp() override {
        ScenarioTestBase::SetUp();
        if (IsSkipped())
            return;
        program.setEndpoint(QStringLiteral("OPENROUTER"), server.baseUrl().toString() + QStringLiteral("/api/v1"));
        program.setDefaults({{QStringLiteral("active_ai_provider"), QStringLiteral("openrouter")}});
        ASSERT_TRUE(
            Scenario::Keyring::store(QStringLiteral("openrouter_key"), QStringLiteral("sk-or-scenario-0123456789")))
            << "the desktop's keyring is not available";
    }
    void answerWith(const QStringList& pieces) {
        server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/chat/completions"), streamedAnswer(pieces));
    }
    FakeHttpServer server;
};
