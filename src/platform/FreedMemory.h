#pragma once

// The program idles in the tray for days between bursts of large, short-lived buffers (screen stills,
// encoded files, text recognition). The C allocator keeps what such bursts free in per-thread pools,
// so without help the resident size only ever grows with the captures made.
namespace FreedMemory {

// Large blocks (a screen still, an encode buffer) are mapped on their own and handed back to the system
// as soon as they are freed, whichever thread frees them. Call once, before any thread starts.
void configureAllocator();

// Hands what the allocator holds free back to the system a few seconds from now, once the burst of
// work that freed it has settled; calls in the meantime are folded into one. Main thread only.
void releaseSoon();

// How long buffers the size of a screen (the grab of a still, a capture window's drawing buffer) are
// kept after a capture: captures in quick succession reuse them, an idle program holds none.
constexpr int kScreenBufferIdleMs = 15 * 1000;

} // namespace FreedMemory
