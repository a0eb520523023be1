#include "platform/SoundPlayer.h"

#include "platform/TraceLog.h"

#include <canberra.h>

namespace {
class CanberraSoundPlayer final : public SoundPlayer {
public:
    ~CanberraSoundPlayer() override {
        if (context_)
            ca_context_destroy(context_);
    }

    bool playThemeSound(const QString& eventId, const QString& description) override {
        if (!ensureContext())
            return false;
        const QByteArray id = eventId.toUtf8();
        const QByteArray text = description.toUtf8();
        const int rc = ca_context_play(context_, 0, CA_PROP_EVENT_ID, id.constData(), CA_PROP_EVENT_DESCRIPTION,
                                       text.constData(), nullptr);
        if (rc != CA_SUCCESS) {
            debugTrace(QStringLiteral("[Glintframe] sound %1 not played: %2").arg(eventId, QString::fromUtf8(ca_strerror(rc))));
            return false;
        }
        return true;
    }

private:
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
    static CanberraSoundPlayer player;
    return player;
}

void SoundPlayer::setSharedForTesting(SoundPlayer* player) {
    testingPlayer = player;
}
