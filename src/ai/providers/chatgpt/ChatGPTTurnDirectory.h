#pragma once

#include <QByteArray>
#include <QString>

// The private folders that hold a turn's screenshot while the runtime reads it. They live in one
// per-user folder ($XDG_RUNTIME_DIR/glintframe-chatgpt, or glintframe-chatgpt-<uid> in the temporary
// folder when there is no runtime folder) that must be a real folder owned by this user with mode
// 0700; one owned by someone else, or a link, is refused rather than used. Each turn gets a fresh
// 0700 folder inside it; files are 0600. Failures throw UserFacingError.
namespace ChatGPTTurnDirectory {
QString baseFolder();
// Creates a new empty folder for one turn and answers its path.
QString create();
// Writes the image into the turn folder as "screenshot.<extension>" and answers the file's path.
QString writeImage(const QString& folder, const QByteArray& image, const QString& extension);
// Deletes the turn folder with its content; failures are ignored.
void remove(const QString& folder);
// Tests place the base folder elsewhere; an empty path restores the default.
void setBaseFolderForTesting(const QString& path);
} // namespace ChatGPTTurnDirectory
