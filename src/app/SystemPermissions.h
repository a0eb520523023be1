#pragma once

#include <QString>
#include <functional>

// Permissions that take effect only in a new process: start a fresh instance and end this one.
namespace SystemPermissions {
// Starts a new instance and quits once it has started. When it cannot be started this instance keeps
// running (and keeps answering later launches) and tells the user, rather than leaving them with no
// Glintframe at all.
// Answers whether the new copy started (this one then quits); false after telling the user it did not.
bool relaunch();

// Tests see the alert instead of a modal dialog; an empty function restores the dialog.
void setAlertPresenterForTesting(std::function<void(const QString& title, const QString& text)> presenter);
// Tests see the quit instead of ending the program; an empty function restores the real quit.
void setQuitHandlerForTesting(std::function<void()> handler);
} // namespace SystemPermissions
