#pragma once

#include <functional>

// Readies, once after launch, what the first capture would otherwise build for the first time: the
// overlay windows, the grabber's X connection and the window list, and the overlay's code paths (its
// bars, symbols and fonts, through one view that is built, drawn off screen and thrown away). It holds no
// screen-sized buffer: those cost their memory for as long as they are kept. Nothing is shown and
// nothing takes the keyboard. Each step runs on its own turn of the event loop, so a hot key pressed meanwhile
// waits for one step at most; a step finding a capture open leaves it alone.
namespace CaptureOverlayWarmUp {
// Starts the steps from the next turn of the event loop; onFinished runs after the last one.
void start(std::function<void()> onFinished = {});
} // namespace CaptureOverlayWarmUp
