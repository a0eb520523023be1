#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

// Hands things to the desktop: web links to the default browser, files to the file manager, and a
// fresh instance of this program.
namespace Workspace {
// Opens http, https and mailto links only; anything else is refused (and traced). Answers whether the
// desktop accepted the request.
bool openUrl(const QUrl& url);
// Shows the file selected in Files (D-Bus FileManager1), or opens its folder when no file manager
// answers. Returns at once (false only for a missing file); the file manager's answer is awaited on
// the event loop.
bool revealFile(const QString& path);
// Starts a new instance of this program with the given arguments, even while this one runs. Answers
// whether it started.
bool launchNewInstance(const QStringList& arguments = {});

// Tests see the requests instead of the desktop; an empty function restores the real behaviour.
void setOpenUrlHandlerForTesting(std::function<bool(const QUrl&)> handler);
void setLaunchHandlerForTesting(std::function<bool(const QStringList&)> handler);
// Sees the folder that revealFile opens when no file manager answers.
void setRevealFallbackHandlerForTesting(std::function<void(const QUrl&)> handler);
} // namespace Workspace
