#pragma once

class AppServices;

// The seams of the rooms below app, connected in one place: the shared services (the history goes to
// capture delivery and the editor, the chat, intelligent capture and Settings), the capture engine's
// overlays and sessions (they live above it) and the way into the chat (it sits beside the rooms that
// ask for it). Called at launch by AppDelegate (and by the test runner); safe to call again.
namespace RoomWiring {
// Hands services to every room; answers the services connected before (nullptr at the first call), so
// a shorter-lived owner can hand them back.
AppServices* connect(AppServices& services);
// The services the rooms hold now.
AppServices* connectedServices();
} // namespace RoomWiring
