/*
 * Checks which sound CaptureSoundManager passes to the player, and when it stays silent, using a
 * recording player and a clock moved by hand. The manager works through static calls, so the
 * fixture hands it fresh defaults and a player before each test and takes both away afterwards.
 * Choices are written either straight into the defaults or through the manager's setters.
 */
#include "FakeClock.h"
#include "capture/output/CaptureSoundManager.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class RecordingSoundPlayer : public SoundPlayer {
public:
    bool playThemeSound(const QString& id, const QString&) override {
        played << id;
        return true;
    }
    QStringList played;
};

class CaptureSounds : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        CaptureSoundManager::setDefaults(store.get());
        SoundPlayer::setSharedForTesting(&player);
        // The replay guard sits behind static calls and outlives a test; left alone, a sound from
        // one test could silence the first sound of the next.
        CaptureSoundManager::resetReplayGuardForTesting();
        clock.advance(10'000);
    }
    void TearDown() override {
        SoundPlayer::setSharedForTesting(nullptr);
        CaptureSoundManager::setDefaults(nullptr);
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    RecordingSoundPlayer player;
    FakeClock clock;
};
} // namespace

TEST_F(CaptureSounds, FreshInstallPlaysTheScreenCaptureSoundOncePerThreeTenths) {
    CaptureSoundManager::playCaptureSound();
    clock.advance(200);
    CaptureSoundManager::playCaptureSound();
    // Now 300 after the first sound, which is just enough to play again. The silent call at 200
    // did not restart the window, or this one would come only 100 after it.
    clock.advance(100);
    CaptureSoundManager::playCaptureSound();
    EXPECT_EQ(player.played, QStringList({"screen-capture", "screen-capture"}));
}

TEST_F(CaptureSounds, SwitchedOffAndNoSoundChoices) {
    store->setValue(QString::fromLatin1(CaptureSoundManager::enabledKey), false);
    CaptureSoundManager::playCaptureSound();
    EXPECT_TRUE(player.played.isEmpty());
    // Switched off does not start the guard window; "none" does.
    store->setValue(QString::fromLatin1(CaptureSoundManager::enabledKey), true);
    store->setValue(QString::fromLatin1(CaptureSoundManager::soundKey), QStringLiteral("none"));
    CaptureSoundManager::playCaptureSound();
    store->setValue(QString::fromLatin1(CaptureSoundManager::soundKey), QStringLiteral("shutter"));
    // Only 100 into the window that "none" opened, so the shutter stays silent because of the
    // guard and not because of the choice.
    clock.advance(100);
    CaptureSoundManager::playCaptureSound();
    EXPECT_TRUE(player.played.isEmpty());
    // A stored name that matches no sound falls back to the default one.
    store->setValue(QString::fromLatin1(CaptureSoundManager::soundKey), QStringLiteral("bogus"));
    EXPECT_EQ(CaptureSoundManager::selectedSound(), CaptureSound::screenCapture);
}

// The two previews run with no time between them and with sounds switched off, yet both are heard.
// The glass choice reaches the player under the id "complete".
TEST_F(CaptureSounds, PreviewIgnoresTheSwitchAndTheGuard) {
    CaptureSoundManager::setEnabled(false);
    CaptureSoundManager::setSelectedSound(CaptureSound::glass);
    CaptureSoundManager::playSelectedSound();
    CaptureSoundManager::playSelectedSound();
    EXPECT_EQ(player.played, QStringList({"complete", "complete"}));
}
