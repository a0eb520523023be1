#pragma once

#include <QList>
#include <QPoint>
#include <QtGlobal>
#include <optional>

// Synthetic input into other applications (paste, scroll) goes through the X test extension. Being
// "trusted" to type into other applications means that extension is there.
namespace InputSynth {
bool isTrusted();
// Tests decide the answer; nullopt restores the real check.
void setTrustOverrideForTesting(std::optional<bool> trusted);

// Key codes of Shift, Alt, Super and Meta keys the user holds down now (their own X keyboard state).
QList<quint32> heldModifierKeys();
// Sends a release for each key code, so that a modifier the user still holds does not change a
// synthetic keystroke.
void releaseKeys(const QList<quint32>& keyCodes);
// Ctrl+V to the window that has the focus: Control_L and v pressed and released through XTest.
// False when XTest or the keys are not there.
bool postPasteKeystroke();

// Where the pointer is, in root-window pixels; nothing without an X display.
std::optional<QPoint> pointerPosition();
// Moves the pointer to a root-window pixel; false without an X display.
bool warpPointer(const QPoint& rootPixel);
// Presses and releases the wheel button (5 towards the end of the content, 4 towards its start)
// `clicks` times, as a mouse would. X sends these to the window under the pointer. False without
// XTEST.
bool postWheelClicks(int clicks, bool towardsEnd);
} // namespace InputSynth
