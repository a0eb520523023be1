/*
 * Answers a user's request for an update check: reads the feed address from the settings, fetches
 * a small JSON reply and shows the outcome in a dialog. checkForUpdates() leads to runCheck(),
 * whose coroutine waits for the network without blocking the event loop and then hands a message
 * and an optional page to one closing step. checking_ is set before the fetch and cleared in that
 * step, so a second request made meanwhile starts nothing.
 */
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
#include <QPushButton>
#include <QVersionNumber>

Updater::Updater(QObject* parent) : QObject(parent) {}
Updater::~Updater() = default;

void Updater::start() {
    if (started_)
        return;
    // Started means ready to answer the user; nothing is fetched until the user asks.
    started_ = true;
    debugTrace(QStringLiteral("[Glintframe] updater started"));
}

void Updater::checkForUpdates() {
    if (!started_)
        start();
    // A check already under way answers the user when it ends.
    if (!checking_)
        runCheck();
}

// Text after the leading numbers is ignored, so "1.3-beta" counts as 1.3. By number 1.10 is newer
// than 1.9, which a text comparison would get wrong. A candidate without leading numbers is not
// newer than anything.
bool Updater::isNewer(const QString& candidate, const QString& current) {
    // 1.2 and 1.2.0 are the same version.
    const QVersionNumber a = QVersionNumber::fromString(candidate).normalized();
    const QVersionNumber b = QVersionNumber::fromString(current).normalized();
    return !a.isNull() && QVersionNumber::compare(a, b) > 0;
}

void Updater::runCheck() {
    const QString feed = UserDefaults::standard().stringValue(QString::fromLatin1(feedUrlKey)).value_or(QString());
    const QString current = QCoreApplication::applicationVersion();
    // Shared by the path without a feed and the path after a fetch. The flag is cleared before the
    // signal and the dialog, so a new check can be started from a slot or while exec() runs its
    // nested event loop. After exec() the code uses locals and the page, not the updater.
    auto finish = [this](const QString& message, const QUrl& page) {
        checking_ = false;
        Q_EMIT checkFinished(message);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Software Update"), message);
        box.setTextFormat(Qt::PlainText); // carries the feed's version text
        // An invalid page leaves this null, and the dialog then offers Ok alone.
        QPushButton* open =
            page.isValid() ? box.addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole) : nullptr;
        box.addButton(QMessageBox::Ok);
        box.exec();
        if (open && box.clickedButton() == static_cast<QAbstractButton*>(open))
            Workspace::openUrl(page);
    };
    if (feed.isEmpty() || !Endpoints::isAcceptable(QUrl(feed))) {
        finish(QStringLiteral("Glintframe %1 is installed. This build has no update feed; updates come with your "
                              "package manager.")
                   .arg(current),
               {});
        return;
    }
    checking_ = true;
    // The updater may be destroyed while the request is in flight; this pointer then turns null
    // and the coroutine ends without touching it.
    QPointer<Updater> self(this);
    // The lambda captures nothing and takes its data as parameters by value: those are copied into
    // the coroutine frame and outlive runCheck(), whereas captures would die with the lambda
    // object.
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
            // A body that is not a JSON object gives an empty object here, and a version that is
            // not text gives an empty string. Both end in the "did not get an answer" message.
            const QJsonObject json = QJsonDocument::fromJson(response.body).object();
            const QString latest = json.value(QStringLiteral("version")).toString();
            if (!response.isSuccess() || latest.isEmpty()) {
                message = QStringLiteral("The update check did not get an answer it understands.");
            } else if (isNewer(latest, current)) {
                // The address comes from the feed, so it has to pass the same test as the feed's
                // own address; failing it drops the button but keeps the news.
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
    // Dropping the task at the end of the scope does not cancel it: a QCoro coroutine runs on to
    // its end by itself.
    [[maybe_unused]] QCoro::Task<> running = task(self, feed, current, finish);
}
