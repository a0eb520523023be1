#pragma once

// Names posted on NotificationCenter::defaultCenter() with no sender and no user info.
namespace HistoryNotifications {
// History rows changed (posted on the thread that ran the operation).
inline constexpr const char* historyDidChange = "Glintframe.historyDidChange";
// Recognised text was stored for a capture (always posted on the main thread).
inline constexpr const char* historySearchIndexDidChange = "Glintframe.historySearchIndexDidChange";
} // namespace HistoryNotifications
