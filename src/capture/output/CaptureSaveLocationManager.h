#pragma once

#include <QString>
#include <optional>

class UserDefaults;

// The one folder saved captures go into: Pictures by default, Desktop, Downloads or any folder the user
// chose. A chosen folder that has vanished, became a file or cannot be written is reported to the user
// rather than silently swapped for another folder.
namespace CaptureSaveLocationManager {
inline constexpr const char* saveDirectoryKey = "capture_save_directory";

UserDefaults& defaults();
void setDefaults(UserDefaults* store); // nullptr: the standard store again

// The XDG user folders (user-dirs.dirs), else the home folder + "Pictures" / "Desktop" / "Downloads".
// Neither created nor checked.
QString defaultDirectory();
QString desktopDirectory();
QString downloadsDirectory();

// The configured folder as an absolute, clean path (a leading "~" expanded); the default folder when
// nothing usable is stored. Nothing on disk is looked at.
QString saveDirectory();
// Stores the folder's clean absolute path, or removes the key when it is the default folder. Pictures,
// Desktop and Downloads are created when chosen.
void setSaveDirectory(const QString& path);
void reset();
// True when the configured folder is none of Pictures, Desktop and Downloads.
bool isCustomLocation();

struct PreparedDirectory {
    std::optional<QString> path; // ready to write into
    QString error;               // the user-visible reason when path is absent
};
// The folder to write a capture into now. Pictures, Desktop and Downloads are created when missing; any
// other chosen folder must still exist as a writable folder, otherwise the error names it and points
// to the Capture settings.
PreparedDirectory prepareSaveDirectory();
} // namespace CaptureSaveLocationManager
