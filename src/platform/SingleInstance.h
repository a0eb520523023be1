#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLocalServer;

// One running Glintframe per user. The first instance listens on a private local socket; a later launch
// hands its glintframe:// links (or, without links, a plain "open") to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // $XDG_RUNTIME_DIR/glintframe.sock, else a socket in a private (0700) per-user folder.
    static QString defaultSocketPath();
    enum class HandOff {
        delivered,  // the running instance took the links
        noInstance, // nobody listens: this launch may become the running instance
        tooLong,    // the links are over the message limit; nothing was sent
        unanswered, // an instance is there but did not take them in time (stopped, or hung)
    };
    // Delivers the links to the running instance.
    static HandOff handOff(const QStringList& urls, const QString& socketPath = defaultSocketPath(),
                           int timeoutMs = 2000);
    // Answers whether the running instance took the links.
    static bool forwardToRunning(const QStringList& urls, const QString& socketPath = defaultSocketPath(),
                                 int timeoutMs = 2000);
    // What a launch does first. Links over the limit are refused; the rest go to the running instance.
    // Answers the exit code when this launch is done (handed over, or refused with a message through
    // `tell`), or nullopt when it is to run as the one instance with the links left in `urls`. A launch
    // that finds an instance it cannot reach never runs beside it on the same files.
    static std::optional<int> handOffLaunch(QStringList& urls, const std::function<void(const QString&)>& tell,
                                            const QString& socketPath = defaultSocketPath(), int timeoutMs = 2000);
    // Stops listening in the current primary instance, so a fresh instance can take over.
    static void releaseForRelaunch();
    // Listens again after a relaunch whose new instance did not start.
    static void resumeAfterFailedRelaunch();

    explicit SingleInstance(const QString& socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;
    // Becomes the primary instance. A socket left behind by a crashed instance is replaced.
    bool listen();
    QString socketPath() const { return socketPath_; }

    static constexpr qint64 maxMessageBytes = 64 * 1024;
    static const QString& linkTooLongMessage();
    static const QString& notRespondingMessage();

Q_SIGNALS:
    // Links of a later launch, in order; empty for a launch without links.
    void messageReceived(const QStringList& urls);

private:
    void acceptConnection();
    QString socketPath_;
    QLocalServer* server_ = nullptr;
};
