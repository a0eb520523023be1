#pragma once

#include <QString>

// Short event sounds through the desktop's sound theme (libcanberra, XDG sound theme names such as
// "camera-shutter"). Playing never blocks and never fails towards the caller: without a sound server or
// theme entry nothing is heard.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Answers whether the request was taken (the real player plays on a thread of its own and reports a
    // sound it could not play in the trace log).
    virtual bool playThemeSound(const QString& eventId, const QString& description) = 0;

    static SoundPlayer& shared();
    // Tests install a recording player; nullptr restores the real one.
    static void setSharedForTesting(SoundPlayer* player);
};
