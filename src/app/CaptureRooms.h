#pragma once

// The capture engine opens overlays and sessions that live in rooms above it. This is where the
// application tells it how to build them; called once at launch (and by the test runner), safe to
// call again.
namespace CaptureRooms {
void connect();
} // namespace CaptureRooms
