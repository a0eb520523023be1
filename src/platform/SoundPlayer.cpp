#include "platform/SoundPlayer.h"

#include "platform/BackgroundThread.h"
#include "platform/TraceLog.h"

#include <QThreadPool>
#include <canberra.h>

namespace {
class CanberraSoundPlayer final : public SoundPlayer {
public:
    ~CanberraSoundPlayer() override {
        if (context_)
            ca_context_destroy(context_);
    }

    // The sound theme is looked up, the file read and the sound server reached on a thread of their own,
    // one sound after another: the caller (a capture finishing on the UI thread) never waits for them.
    bool playThemeSound(const QString& eventId, const QString& description) override {
        BackgroundThread::namedPool("Sound", 1).start(
            [this, id = eventId.toUtf8(), text = description.toUtf8()] { playNow(id, text); });
        return true;
    }

private:
    void playNow(const QByteArray& id, const QByteArray& text) {
        if (!ensureContext())
            return;
        const int rc = ca_context_play(context_, 0, CA_PROP_EVENT_ID, id.constData(), CA_PROP_EVENT_DESCRIPTION,
                                       text.constData(), nullptr);
        if (rc != CA_SUCCESS)
            debugTrace(QStringLiteral("[Glintframe] sound %1 not played: %2")
                           .arg(QString::fromUtf8(id), QString::fromUtf8(ca_strerror(rc))));
    }

    // Created on the first sound so that an idle program never opens a sound-server connection.
    bool ensureContext() {
        if (context_)
            return true;
        if (triedAndFailed_)
            return false;
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            triedAndFailed_ = true;
            return false;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Glintframe", CA_PROP_APPLICATION_ID,
                                "app.glintframe", nullptr);
        return true;
    }

    ca_context* context_ = nullptr;
    bool triedAndFailed_ = false;
};

SoundPlayer* testingPlayer = nullptr;
} // namespace

SoundPlayer& SoundPlayer::shared() {
    if (testingPlayer)
        return *testingPlayer;
    // Never destroyed: a sound may still be starting on its thread while the program exits.
    static CanberraSoundPlayer* const player = new CanberraSoundPlayer;
    return *player;
}

void SoundPlayer::setSharedForTesting(SoundPlayer* player) {
    testingPlayer = player;
}
