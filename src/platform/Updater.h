#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class HttpClient;

// The software updater: created at start-up without starting, started once, and asked for a check by
// the user. It only looks up the newest version and tells the user; it never downloads or runs code.
// The feed is a setting (`updater_feed_url`, empty by default: no check is made) returning JSON
// {"version": "1.2.3", "url": "https://..."}; the page it names opens in the browser on request.
class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr const char* feedUrlKey = "updater_feed_url";

    explicit Updater(QObject* parent = nullptr);
    ~Updater() override;

    bool hasStarted() const { return started_; }
    // Makes the updater ready; it fetches nothing until the user asks.
    void start();
    // A check the user asked for: answers with a dialog in every case.
    void checkForUpdates();

    // Newer when its dotted numbers compare greater.
    static bool isNewer(const QString& candidate, const QString& current);

Q_SIGNALS:
    void checkFinished(const QString& message);

private:
    void runCheck();
    bool started_ = false;
    bool checking_ = false;
};
