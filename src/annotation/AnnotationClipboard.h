#pragma once

#include "annotation/AnnotationItem.h"

#include <optional>

// Copying an annotation puts only a fresh token on the system clipboard, under our own type; the
// item stays in this process beside it. A paste works only while the clipboard still holds that
// token, so copying anything else in between — here or in another program — ends the annotation's turn.
extern const char* const kAnnotationClipboardMimeType; // "app.glintframe.annotation-item"

// True when the token reached the clipboard. The clipboard is cleared in either case.
bool annotationClipboardCopy(const AnnotationItem& item);
// A copy of the stored item 12 points right and 12 points down (y grows upwards) with a new id, or
// nothing when the clipboard no longer holds our token.
std::optional<AnnotationItem> annotationClipboardPaste();
