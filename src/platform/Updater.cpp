#include "platform/Updater.h"

#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QVersionNumber>

Updater::Updater(QObject* parent) : QObject(parent) {}
Updater::~Updater() = default;

void Updater::start() {
    if (started_)
        return;
    started_ = true;
    debugTrace(QStringLiteral("[Glintframe] updater started"));
    runCheck(false);
}

void Updater::checkForUpdates() {
    if (!started_)
        start();
    if (checking_) {
        // The check already under way answers the user too.
        userWaiting_ = true;
        return;
    }
    runCheck(true);
}

bool Updater::isNewer(const QString& candidate, const QString& current) {
    const QVersionNumber a = QVersionNumber::fromString(candidate);
    const QVersionNumber b = QVersionNumber::fromString(current);
    return !a.isNull() && QVersionNumber::compare(a, b) > 0;
}

void Updater::runCheck(bool userInitiated) {
    if (checking_)
        return;
    const QString feed = UserDefaults::standard().stringValue(QString::fromLatin1(feedUrlKey)).value_or(QString());
    const QString current = QCoreApplication::applicationVersion();
    auto finish = [this, userInitiated](const QString& message, const QUrl& page) {
        checking_ = false;
        const bool answerUser = userInitiated || std::exchange(userWaiting_, false);
        Q_EMIT checkFinished(message);
        if (!answerUser)
            return;
        QMessageBox box(QMessageBox::Information, QStringLiteral("Software Update"), message);
        QPushButton* open = page.isValid() ? box.addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole)
                                           : nullptr;
        box.addButton(QMessageBox::Ok);
        box.exec();
        if (open && box.clickedButton() == static_cast<QAbstractButton*>(open))
            Workspace::openUrl(page);
    };
    if (feed.isEmpty() || !Endpoints::isAcceptable(QUrl(feed))) {
        if (!userInitiated)
            return;
        finish(QStringLiteral("Glintframe %1 is installed. This build has no update feed; updates come with your "
                              "package manager.")
                   .arg(current),
               {});
        return;
    }
    checking_ = true;
    QPointer<Updater> self(this);
    auto task = [](QPointer<Updater> self, QString feed, QString current,
                   std::function<void(const QString&, const QUrl&)> finish) -> QCoro::Task<> {
        HttpRequest request;
        request.url = QUrl(feed);
        request.timeoutMs = 15'000;
        request.maxBodyBytes = 64 * 1024;
        QString message;
        QUrl page;
        try {
            const HttpResponse response = co_await HttpClient::shared().send(request);
            if (!self)
                co_return;
            const QJsonObject json = QJsonDocument::fromJson(response.body).object();
            const QString latest = json.value(QStringLiteral("version")).toString();
            if (!response.isSuccess() || latest.isEmpty()) {
                message = QStringLiteral("The update check did not get an answer it understands.");
            } else if (isNewer(latest, current)) {
                page = QUrl(json.value(QStringLiteral("url")).toString());
                if (!Endpoints::isAcceptable(page))
                    page = QUrl();
                message = QStringLiteral("Glintframe %1 is available (you have %2).").arg(latest, current);
            } else {
                message = QStringLiteral("Glintframe %1 is the newest version.").arg(current);
            }
        } catch (const UserFacingError& error) {
            message = error.message();
        }
        if (!self)
            co_return;
        debugTrace(QStringLiteral("[Glintframe] updater: check finished"));
        finish(message, page);
    };
    [[maybe_unused]] QCoro::Task<> running = task(self, feed, current, finish);
}
