/*
 * Looks capture sounds up in a static table and plays the stored choice through the shared
 * SoundPlayer. The choice and the on/off switch are read from the store at each use, so a change
 * applies to the next sound. A capture passes the switch and then the replay window before it
 * reaches play, while the settings preview goes straight there.
 */
#include "capture/output/CaptureSoundManager.h"

#include "platform/Clock.h"
#include "platform/SoundPlayer.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

namespace {
UserDefaults* storeOverride = nullptr;
// Monotonic time of the last capture sound let through; empty until then, so the first one is not
// held back.
std::optional<qint64> lastPlayMs;

// Rows must keep the order of the CaptureSound enumerators, because rawValue, title and
// themeSoundId use the enum value as the index: glass is 5 and reads the sixth row.
struct SoundInfo {
    CaptureSound sound;
    const char* raw;
    const char* title;
    const char* themeId;
};

// The freedesktop theme has no exact twins of the classic names; each maps to the closest short sound.
const SoundInfo soundTable[] = {
    {CaptureSound::none, "none", "No sound", ""},
    {CaptureSound::pop, "pop", "Pop", "audio-volume-change"},
    {CaptureSound::shutter, "shutter", "Shutter", "camera-shutter"},
    {CaptureSound::screenCapture, "screen_capture", "Screen Capture", "screen-capture"},
    {CaptureSound::tink, "tink", "Tink", "message"},
    {CaptureSound::glass, "glass", "Glass", "complete"},
    {CaptureSound::ping, "ping", "Ping", "bell"},
};

void play(CaptureSound sound) {
    const QString id = CaptureSounds::themeSoundId(sound);
    if (!id.isEmpty())
        SoundPlayer::shared().playThemeSound(id, CaptureSounds::title(sound));
}
} // namespace

namespace CaptureSounds {
QList<CaptureSound> allCases() {
    QList<CaptureSound> all;
    for (const auto& s : soundTable)
        all << s.sound;
    return all;
}
QString rawValue(CaptureSound sound) {
    return QString::fromLatin1(soundTable[int(sound)].raw);
}
QString title(CaptureSound sound) {
    return QString::fromLatin1(soundTable[int(sound)].title);
}
std::optional<CaptureSound> fromRawValue(const QString& raw) {
    for (const auto& s : soundTable)
        if (raw == QLatin1String(s.raw))
            return s.sound;
    return std::nullopt;
}
QString themeSoundId(CaptureSound sound) {
    return QString::fromLatin1(soundTable[int(sound)].themeId);
}
} // namespace CaptureSounds

namespace CaptureSoundManager {
UserDefaults& defaults() {
    return storeOverride ? *storeOverride : UserDefaults::standard();
}
void setDefaults(UserDefaults* store) {
    storeOverride = store;
}

bool isEnabled() {
    const QString key = QString::fromLatin1(enabledKey);
    // A missing key counts as on.
    return !defaults().contains(key) || defaults().boolValue(key);
}
void setEnabled(bool enabled) {
    defaults().setValue(QString::fromLatin1(enabledKey), enabled);
    defaults().synchronize();
}

CaptureSound selectedSound() {
    const auto raw = defaults().stringValue(QString::fromLatin1(soundKey));
    // A missing name and an unknown one both fall back to screenCapture.
    return raw ? CaptureSounds::fromRawValue(*raw).value_or(CaptureSound::screenCapture) : CaptureSound::screenCapture;
}
void setSelectedSound(CaptureSound sound) {
    defaults().setValue(QString::fromLatin1(soundKey), CaptureSounds::rawValue(sound));
    defaults().synchronize();
}

void playCaptureSound() {
    if (!isEnabled())
        return;
    const qint64 now = Clock::shared().monotonicMs();
    // With the last sound at 1000, a call at 1299 is dropped and one at 1300 plays. A dropped call
    // leaves lastPlayMs alone, so a quick series of captures does not keep extending the window.
    if (lastPlayMs && now - *lastPlayMs < replayGuardMs)
        return;
    lastPlayMs = now;
    debugTrace(QStringLiteral("[Glintframe] capture sound %1").arg(CaptureSounds::rawValue(selectedSound())));
    play(selectedSound());
}

void playSelectedSound() {
    play(selectedSound());
}

void resetReplayGuardForTesting() {
    lastPlayMs.reset();
}
} // namespace CaptureSoundManager
