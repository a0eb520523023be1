#pragma once

// What the global hot keys do: the names and defaults are in core/Hotkeys; the captures they start sit
// above it, so the handlers are bound here at launch.
namespace Hotkeys {
// Key-down handlers for the five global names, in order, each starting its capture.
void registerGlobalHotkeys();
} // namespace Hotkeys
