#pragma once

#include <QString>
#include <optional>

// Whether this session lets the program read screen pixels. On X11 any client may grab the screen, so
// access is granted; a Wayland session gives ordinary clients no such access, so it is refused with
// an explanation the caller can show.
namespace CapturePermission {
// Checks without prompting.
bool preflight();
// There is nothing to ask for on X11; on Wayland the answer stays no.
bool request();
// The text shown when access is refused; empty when granted.
QString refusalExplanation();
// Tests decide the answer; nullopt restores the real check.
void setOverrideForTesting(std::optional<bool> granted);
} // namespace CapturePermission
