#include "ScenarioFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace Scenario;

namespace {

QJsonObject result(const QJsonValue& value) {
    return {{QStringLiteral("result"), value}};
}

// The agent runtime as it answers a user who signs in: the browser page, a moment later the finished
// sign-in, then the account and its one model.
QJsonObject signInScenario() {
    const QJsonObject done{{"loginId", "L1"}, {"success", true}};
    const QJsonObject completed{{"send", QJsonObject{{"method", "account/login/completed"}, {"params", done}}}};
    QJsonObject loginStart = result(QJsonObject{{"loginId", "L1"}, {"authUrl", "https://auth.example.com/a"}});
    loginStart.insert("after", QJsonArray{QJsonObject{{"sleepMs", 500}}, completed});
    const QJsonObject account{{"type", "chatgpt"}, {"email", "ada@example.com"}, {"planType", "plus"}};
    const QJsonObject model{
        {"id", "m0"}, {"displayName", "M0"}, {"supportedReasoningEfforts", QJsonArray{}}, {"isDefault", true}};
    return {{"methods", QJsonObject{{"account/login/start", loginStart},
                                    {"account/read", result(QJsonObject{{"account", account}})},
                                    {"model/list", result(QJsonObject{{"data", QJsonArray{model}}})}}}};
}

// A new user in onboarding with the agent runtime installed ("codex" on the path, a stand-in that
// answers from a script) and a browser that only notes the pages it is asked to open.
class ScenarioOnboarding : public ScenarioTestBase {
protected:
    void SetUp() override {
        ScenarioTestBase::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(QFile::link(QStringLiteral(GF_FAKE_AGENT_RUNTIME), tools.filePath(QStringLiteral("codex"))));
        const QString opener = tools.filePath(QStringLiteral("xdg-open"));
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile scenario(tools.filePath(QStringLiteral("runtime.json")));
        ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
        scenario.write(QJsonDocument(signInScenario()).toJson());
        scenario.close();
        program.prependPath(tools.path());
        program.setEnvironment(QStringLiteral("GF_FAKE_RUNTIME_SCENARIO"), scenario.fileName());
    }
    QString openedPages() const {
        QFile file(tools.filePath(QStringLiteral("opened.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QJsonObject settings() const {
        QFile file(program.configDir() + QStringLiteral("/defaults.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    // A stored setting (the file keeps each with its type).
    static QJsonValue value(const QJsonObject& settings, const QString& key) {
        return settings.value(key).toObject().value(QStringLiteral("value"));
    }
    // Clicks the words where the user reads them in the area.
    void clickText(const QRect& area, const QString& words) {
        const std::optional<QPoint> at = Screen::waitForTextAt(area, words, 10000);
        ASSERT_TRUE(at) << "no \"" << words.toStdString() << "\" in: " << Screen::text(area).toStdString();
        User::click(*at);
    }

    QTemporaryDir tools;
};

} // namespace

// Onboarding → "Set Up…" on ChatGPT → "Sign in" → the sign-in finishes → "Done": the sheet closes and
// ChatGPT is switched on and the default, without the user pressing "Use".
TEST_F(ScenarioOnboarding, ConnectingChatGPTInTheSetupSheetMakesItTheDefault) {
    program.setDefaults(
        {{QStringLiteral("onboarding_completed_version"), 0}, {QStringLiteral("onboarding_resume_step"), 3}});
    program.start();
    const std::optional<Screen::Window> onboarding =
        Screen::waitForWindow(QStringLiteral("^Welcome to Glintframe$"), 10000);
    ASSERT_TRUE(onboarding) << "onboarding did not open";
    ASSERT_TRUE(Screen::waitForText(onboarding->frame, QStringLiteral("Choose your AI"), 10000))
        << Screen::text(onboarding->frame).toStdString();
    ASSERT_NO_FATAL_FAILURE(clickText(onboarding->frame, QStringLiteral("Set Up")));

    const std::optional<Screen::Window> sheet = Screen::waitForWindow(QStringLiteral("^Set up ChatGPT$"), 10000);
    ASSERT_TRUE(sheet) << "the ChatGPT sheet did not open";
    ASSERT_NO_FATAL_FAILURE(clickText(sheet->frame, QStringLiteral("Sign in")));
    ASSERT_TRUE(waitFor([&] { return openedPages().contains(QStringLiteral("https://auth.example.com/a")); }, 30000))
        << "the sign-in page was not opened in the browser";
    ASSERT_TRUE(Screen::waitForText(sheet->frame, QStringLiteral("3 of 3 complete"), 15000))
        << Screen::text(sheet->frame).toStdString();
    // "Done", the prominent (accent-blue) button at the foot of the sheet once every check passed.
    QRect buttons = sheet->frame;
    buttons.setTop(buttons.bottom() - 70);
    const std::optional<QPoint> done = Screen::findColour(buttons, QColor(0, 122, 255));
    ASSERT_TRUE(done) << "the sheet offers no Done";
    User::click(*done);

    EXPECT_TRUE(Screen::waitUntilGone(QStringLiteral("^Set up ChatGPT$"), 10000)) << "the sheet stayed open";
    EXPECT_TRUE(waitFor(
        [&] {
            const QJsonObject s = settings();
            return value(s, QStringLiteral("provider_chatgpt_enabled")).toBool() &&
                   value(s, QStringLiteral("active_ai_provider")).toString() == QStringLiteral("chatgpt");
        },
        10000))
        << "ChatGPT is not switched on and the default: "
        << QJsonDocument(settings()).toJson(QJsonDocument::Compact).toStdString();
    // The ChatGPT row says so where the user looks: its green "Default" badge in place of "Set Up…".
    const std::optional<QPoint> row = Screen::waitForTextAt(onboarding->frame, QStringLiteral("ChatGPT"), 10000);
    ASSERT_TRUE(row);
    const QRect rowArea(onboarding->frame.left(), row->y() - 10, onboarding->frame.width(), 40);
    EXPECT_TRUE(waitFor([&] { return Screen::findColour(rowArea, QColor(40, 205, 65)).has_value(); }, 30000))
        << "no Default badge in the ChatGPT row";
    EXPECT_FALSE(Screen::text(rowArea).contains(QStringLiteral("Set Up")));
}
