#pragma once

#include "capture/output/CaptureOutputMode.h"
#include "platform/CancellationToken.h"

#include <qcorotask.h>

class CaptureDelivery;
struct CaptureDeliveryInput;

// Everything an output mode means outside its own kind-specific code, in one table
// (CaptureOutputModes.cpp). Adding an output is an enumerator in CaptureOutputMode::Kind, one row here
// and its delivery step on CaptureDelivery.
struct CaptureOutputModeTraits {
    CaptureOutputMode::Kind kind;
    const char* analyticsName; // the "capture_mode" of "capture completed"
    const char* historyTitle;  // the history session's title; nullptr: the AI action's name
    const char* historyMode;   // the history session's capture mode
    bool returnsFocus;         // the application that had the focus gets it back afterwards
    bool addsPngCompanion;     // other formats also put a PNG on the clipboard
    bool opensEditor;          // the capture goes to the editor instead of a delivery
    bool outputBeforeHistory;  // the output needs no history record: it goes out while the record is made
    // What the delivery does once the capture is encoded and recorded.
    QCoro::Task<> (*deliver)(CaptureDelivery& delivery, CaptureDeliveryInput input, CancellationToken token);
};

namespace CaptureOutputModes {
const CaptureOutputModeTraits& traits(CaptureOutputMode::Kind kind);
} // namespace CaptureOutputModes
