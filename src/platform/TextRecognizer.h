#pragma once

#include "platform/UserFacingError.h"

#include <QImage>
#include <QRect>
#include <QString>

class TextRecognitionError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// Text in an image, read on this computer with Tesseract (English). The lines of text are found once
// on the whole image, then recognised in parallel, one engine per thread; each line is enlarged only
// as far as its own letters need. Engines are loaded on first use, reused, and released once idle:
// fast ones after a minute (the user may read another capture), accurate ones after a few seconds
// (the history reads captures in bursts, then nothing for hours). Safe to call from several threads
// at once; never on the UI thread.
class TextRecognizer {
public:
    enum class Mode {
        fast,     // less enlargement, no dictionary correction: for the capture flow, where the user waits
        accurate, // more enlargement and dictionary correction: for indexing stored captures
    };

    // One recognised line per line ("\n" between lines, none at the end), in reading order; "" when
    // there is no text. Throws TextRecognitionError when the engine cannot be loaded or fails.
    static QString recognize(const QImage& image, Mode mode);

    // Where the lines of text lie (rectangles in image pixels), in reading order: text blocks top to
    // bottom and left to right, lines within a block top to bottom.
    static QList<QRect> findTextLines(const QImage& image);

    // Loaded engines of both modes, or of one, busy or idle.
    static int loadedEngineCount();
    static int loadedEngineCount(Mode mode);
    // Frees the engines that have been idle at least idleMs; they are loaded again when needed.
    static void releaseIdleEngines(qint64 idleMs);
    // How long an idle engine of the mode is kept (while the application's event loop runs).
    static qint64 idleReleaseMs(Mode mode);
    static constexpr qint64 kIdleReleaseMs = 60 * 1000;
    static constexpr qint64 kAccurateIdleReleaseMs = 5 * 1000;
};
