#pragma once

#include "platform/UserFacingError.h"

#include <QImage>
#include <QString>

class TextRecognitionError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// Text in an image, read on this computer with Tesseract (English). The engine is loaded on first
// use, one per mode, and reused; calls of one mode run one at a time. Never call on the UI thread.
class TextRecognizer {
public:
    enum class Mode {
        fast,     // modest upscaling, no dictionary correction: for the capture flow
        accurate, // more upscaling and dictionary correction: for indexing stored captures
    };

    // One recognised line per line ("\n" between lines, none at the end); "" when there is no text.
    // Throws TextRecognitionError when the engine cannot be loaded or fails on the image.
    static QString recognize(const QImage& image, Mode mode);

    // The upscale factor used for an image of this size (screenshot text is small; Tesseract wants
    // letters a few times taller than ordinary 1x UI text).
    static double scaleFactor(const QSize& size, Mode mode);
};
