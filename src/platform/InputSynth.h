#pragma once

#include <optional>

// Synthetic input into other applications (paste, scroll) goes through the X test extension. Being
// "trusted" to type into other applications means that extension is there.
namespace InputSynth {
bool isTrusted();
// Tests decide the answer; nullopt restores the real check.
void setTrustOverrideForTesting(std::optional<bool> trusted);
} // namespace InputSynth
