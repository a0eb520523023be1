#pragma once

#include "FakeHttpServer.h"
#include "ScenarioHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>

// What every scenario starts from: the program with a fresh home, not yet started, and the tools a
// user's desktop has.
class ScenarioTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed: scenarios press keys through it";
    }
    // The capture overlay as a user meets it: a window of the program titled so lies over the whole
    // screen (the X server has it mapped and on top), taking the pointer and the keys.
    static bool overlayShows(const QString& title = QStringLiteral("^Glintframe Capture$")) {
        const QList<Scenario::Screen::Window> shown = Scenario::Screen::windows(title);
        return std::any_of(shown.begin(), shown.end(),
                           [](const Scenario::Screen::Window& w) { return w.frame.contains(QRect(0, 0, 1920, 1080)); });
    }
    // A key that ends the capture (space copies), then the wait until the overlay has left the screen: a
    // user sees it go before reaching for what lay under it, and a click sooner would land on the overlay
    // (wrap in ASSERT_NO_FATAL_FAILURE).
    static void finishCapture(const QString& key) {
        Scenario::User::keys(key);
        ASSERT_TRUE(Scenario::Screen::waitUntilGone(QStringLiteral("^Glintframe Capture$"), 30000))
            << key.toStdString() << " left the overlay on the screen";
    }
    // Presses a hot key and waits until its overlay shows (wrap in ASSERT_NO_FATAL_FAILURE).
    void openOverlay(const QString& hotKey, const QString& title = QStringLiteral("^Glintframe Capture$")) {
        Scenario::User::keys(hotKey);
        ASSERT_TRUE(Scenario::waitFor([&] { return overlayShows(title); }, 30000))
            << "the hot key " << hotKey.toStdString() << " opened no overlay on the screen";
    }
    // The one picture saved in the save folder, once it reads whole as the user opens it (null when
    // none did within the bound). `pattern` names the files that count.
    QImage waitForTheSavedPicture(const QString& pattern, int ms = 30000) {
        QImage saved;
        Scenario::waitFor(
            [&] {
                const QStringList files = QDir(program.saveFolder()).entryList({pattern}, QDir::Files);
                if (files.size() != 1)
                    return false;
                saved = QImageReader(QDir(program.saveFolder()).filePath(files.first())).read();
                return !saved.isNull();
            },
            ms);
        return saved;
    }
    // The capture hot key, then an area dragged out from one corner to the other, as the user selects
    // it: the overlay waits for the output key that follows (wrap in ASSERT_NO_FATAL_FAILURE).
    void selectArea(QPoint from, QPoint to) {
        ASSERT_NO_FATAL_FAILURE(openOverlay(QStringLiteral("alt+shift+s")));
        Scenario::User::drag(from, to);
    }
    // The band under a selection where its toolbar shows once the selection is made, and the chosen
    // tool's bar below the toolbar.
    static QRect toolbarBand(const QRect& selection) {
        return QRect(selection.center().x() - 500, selection.bottom() + 1, 1000, 110)
            .intersected(QRect(0, 0, 1920, 1080));
    }
    // Waits until a made selection shows its toolbar under it: a light bar among the veiled screen.
    static bool waitForToolbar(const QRect& selection) {
        return Scenario::waitFor(
            [&] { return Scenario::Screen::findColour(toolbarBand(selection), QColor(240, 240, 240), 4).has_value(); },
            30000);
    }

    // Home is open (home_shows_on_launch): Ctrl+, → Settings → Account → "Sign In", which asks the
    // browser for the sign-in page. Answers the Settings window (wrap in ASSERT_NO_FATAL_FAILURE).
    void startCloudSignIn(std::optional<Scenario::Screen::Window>& settings) {
        using namespace Scenario;
        ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000));
        // Ctrl+, goes to the window that has the keyboard: the user presses it once Home has it.
        ASSERT_TRUE(Screen::waitForActiveWindow(QStringLiteral("^Glintframe$"), 30000))
            << "Home never had the keyboard";
        User::keys(QStringLiteral("ctrl+comma"));
        settings = Screen::waitForWindow(QStringLiteral("^General$"), 10000);
        ASSERT_TRUE(settings);
        const std::optional<QPoint> account = Screen::waitForTextAt(settings->frame, QStringLiteral("Account"), 10000);
        ASSERT_TRUE(account);
        User::click(*account);
        // The pane, right of the sidebar (which says "Click to sign in" too).
        const QRect pane = settings->frame.adjusted(230, 0, 0, 0);
        ASSERT_TRUE(Screen::waitForText(pane, QStringLiteral("Glintframe Cloud"), 10000)) << "not the Account pane";
        // "Sign In", the prominent (accent-blue) button on the sign-in card's line (the list of what the
        // cloud offers below it has accent-blue symbols too).
        const std::optional<QPoint> invitation = Screen::findText(pane, QStringLiteral("Sign in to Glintframe"));
        ASSERT_TRUE(invitation) << "the Account pane has no sign-in card";
        const QRect cardLine(QPoint(pane.left(), invitation->y() - 30), QSize(pane.width(), 60));
        const std::optional<QPoint> signIn = Screen::findColour(cardLine, QColor(0, 122, 255));
        ASSERT_TRUE(signIn) << "the Account pane offers no Sign In";
        User::click(*signIn);
    }

    // Home → Open File…, then the path typed into the file dialog as a user does.
    void openFromHome(const QString& path) {
        const std::optional<Scenario::Screen::Window> home =
            Scenario::Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
        ASSERT_TRUE(home) << "Home is not open";
        const std::optional<QPoint> button =
            Scenario::Screen::waitForTextAt(home->frame, QStringLiteral("Open File"), 10000);
        ASSERT_TRUE(button) << "Home shows no Open File…";
        Scenario::User::click(*button);
        ASSERT_TRUE(Scenario::Screen::waitForWindow(QStringLiteral("Choose an image"), 10000)) << "no file dialog";
        ASSERT_TRUE(Scenario::Screen::waitForActiveWindow(QStringLiteral("Choose an image"), 30000))
            << "the file dialog never had the keyboard";
        Scenario::User::type(path);
        Scenario::User::keys(QStringLiteral("Return"));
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
    // Waits until the X server shows the picture in its place, mapped and painted, as the user sees it.
    bool waitUntilShown(int timeoutMs = 30000) const {
        return Scenario::waitFor(
            [&] { return Scenario::differingFraction(Scenario::Screen::grab(geometry()), picture_) < 0.01; },
            timeoutMs);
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
    // A user who chats with an OpenRouter model: the program starts with Home shown, whose "Ask AI Chat"
    // opens a new chat with the keyboard in it. Answers the chat window (wrap in ASSERT_NO_FATAL_FAILURE).
    void openNewChatFromHome(std::optional<Scenario::Screen::Window>& chat) {
        using namespace Scenario;
        program.setDefaults(
            {{QStringLiteral("active_ai_provider"), QStringLiteral("openrouter")},
             {QStringLiteral("home_shows_on_launch"), true},
             {QStringLiteral("chat_selected_model_openrouter"), QStringLiteral("google/gemini-2.0-flash-001")}});
        program.start();
        const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
        ASSERT_TRUE(home) << "Home did not open at launch";
        const std::optional<QPoint> askChat = Screen::waitForTextAt(home->frame, QStringLiteral("Ask AI Chat"), 10000);
        ASSERT_TRUE(askChat) << "Home offers no chat";
        User::click(*askChat);
        chat = Screen::waitForWindow(QStringLiteral("^New Chat$"), 10000);
        ASSERT_TRUE(chat) << "no chat window";
        // The window opens with the keyboard in its composer.
        ASSERT_TRUE(waitFor([&] { return Screen::activeWindow() && Screen::activeWindow()->id == chat->id; }, 30000));
    }
    FakeHttpServer server;
};

// A user who signs in to the cloud through the browser: a stand-in browser (an `xdg-open` that notes the
// page it was asked to open) and the cloud and web site on loopback. Scenarios add the cloud's answers.
class ScenarioWithCloud : public ScenarioTestBase {
protected:
    void SetUp() override {
        ScenarioTestBase::SetUp();
        if (IsSkipped())
            return;
        QFile script(browser.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        program.prependPath(browser.path());
        program.setEndpoint(QStringLiteral("CLOUD_API"), cloud.baseUrl().toString());
        program.setEndpoint(QStringLiteral("WEB_SITE"), cloud.baseUrl().toString());
    }
    QString openedPages() const {
        QFile file(browser.filePath(QStringLiteral("opened.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir browser;
    FakeHttpServer cloud;
};
