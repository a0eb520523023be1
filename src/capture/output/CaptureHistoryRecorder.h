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
// is encoded with the saved output options. Failures are traced, never shown: the capture carries on.
std::optional<QString> recordHistorySession(const HistoryStore* store, const QImage& image,
                                            const CaptureOutputMode& mode, const std::optional<QByteArray>& bytes,
                                            double scale);
// After the save of that session failed: it stays in the history (nothing is lost) under the title
// "Unsaved Screenshot" and the mode "unsaved", with no exported file. Failures are traced.
void markSaveFailed(const HistoryStore* store, const QString& sessionID);
} // namespace CaptureHistoryRecorder
