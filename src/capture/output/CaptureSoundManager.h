#pragma once

#include <QList>
#include <QString>
#include <optional>

class UserDefaults;

// The sound played when a capture is taken, chosen in the Capture settings.
enum class CaptureSound { none, pop, shutter, screenCapture, tink, glass, ping };

namespace CaptureSounds {
QList<CaptureSound> allCases();
QString rawValue(CaptureSound sound);
QString title(CaptureSound sound);
std::optional<CaptureSound> fromRawValue(const QString& raw);
// The desktop sound-theme event that stands for the choice; empty for none.
QString themeSoundId(CaptureSound sound);
} // namespace CaptureSounds

// Keeps the sound choice and plays it, at most once in any 0.3 seconds.
namespace CaptureSoundManager {
inline constexpr const char* enabledKey = "play_capture_sound";
inline constexpr const char* soundKey = "capture_sound_name";
inline constexpr qint64 replayGuardMs = 300;

UserDefaults& defaults();
void setDefaults(UserDefaults* store); // nullptr: the standard store again

bool isEnabled();
void setEnabled(bool enabled);
CaptureSound selectedSound();
void setSelectedSound(CaptureSound sound);

// What the capture flow calls: nothing when switched off or within 0.3 s of the last capture sound
// (measured on the monotonic clock; a "No sound" choice also starts the window).
void playCaptureSound();
// The settings preview: the selected sound now, regardless of the switch and the guard.
void playSelectedSound();
// Tests start with no sound played yet.
void resetReplayGuardForTesting();
} // namespace CaptureSoundManager
