#pragma once

#include "capture/output/CaptureOutputMode.h"

#include <QByteArray>
#include <QString>
#include <optional>

class HistoryStore;
class QImage;

// Records one output capture in the history: a copy of the image named by the new session's id in the
// history images folder, and its session row.
namespace CaptureHistoryRecorder {

struct TitleAndMode {
    QString title;
    QString mode;
};
// "Copied Screenshot"/"copy", "Saved Screenshot"/"save"…; an AI action is titled with its name.
TitleAndMode titleAndMode(const CaptureOutputMode& mode);

// "jpg", "webp", "heic", "tiff" by the bytes' signature, "png" otherwise.
QString imageFileExtension(const QByteArray& bytes);

// The new session's id, or nullopt when there is no store, encoding failed, the file could not be
// written or the row could not be inserted (then the file is removed again). Without bytes the image
// is encoded with the saved output options. Failures are traced and, when asked, described in words
// in problem; the capture carries on.
std::optional<QString> recordHistorySession(const HistoryStore* store, const QImage& image,
                                            const CaptureOutputMode& mode, const std::optional<QByteArray>& bytes,
                                            double scale, QString* problem = nullptr);
// After the save of that session failed: it stays in the history (nothing is lost) under the title
// "Unsaved Screenshot" and the mode "unsaved", with no exported file. Failures are traced.
void markSaveFailed(const HistoryStore* store, const QString& sessionID);

// Replaces the image of a recorded session with an edited one (its size, scale and time follow; its
// recognised text is cleared so the index reads it again; with an exported file, that path too). The
// bytes go to a private temporary file beside the images first and are renamed onto "<id>.<ext>" only
// once the row is written, so a failed write leaves both file and row as they were. Without options
// the saved ones apply; without bytes the image is encoded with them. The id must be a UUID before it
// names a file, and an old file is removed only from inside the images folder. Answers whether the
// session now holds the image; failures are traced, never shown.
bool updateHistorySession(const HistoryStore* store, const QString& sessionID, const QImage& image,
                          const std::optional<QString>& exportedPath,
                          const std::optional<ScreenshotOutputOptions>& options, const std::optional<QByteArray>& bytes,
                          double scale);
} // namespace CaptureHistoryRecorder
