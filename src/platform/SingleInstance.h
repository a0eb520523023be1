#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One running Glintframe per user. The first instance listens on a private local socket; a later launch
// hands its glintframe:// links (or, without links, a plain "open") to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // $XDG_RUNTIME_DIR/glintframe.sock, else a socket in a private (0700) per-user folder.
    static QString defaultSocketPath();
    // Delivers the links to the running instance; answers whether one took them.
    static bool forwardToRunning(const QStringList& urls, const QString& socketPath = defaultSocketPath(),
                                 int timeoutMs = 2000);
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

Q_SIGNALS:
    // Links of a later launch, in order; empty for a launch without links.
    void messageReceived(const QStringList& urls);

private:
    void acceptConnection();
    QString socketPath_;
    QLocalServer* server_ = nullptr;
};
