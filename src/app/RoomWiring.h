#pragma once

// The seams of the rooms below app, connected in one place: the capture engine's overlays and
// sessions (they live above it) and the way into the chat (it sits beside the rooms that ask for it).
// Called once at launch (and by the test runner); safe to call again.
namespace RoomWiring {
void connect();
} // namespace RoomWiring
