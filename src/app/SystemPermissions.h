#pragma once

// Permissions that take effect only in a new process: start a fresh instance and end this one.
namespace SystemPermissions {
// The current instance quits in every case, also when the new one failed to start.
void relaunch();
} // namespace SystemPermissions
