/*
 * Keeps one row of fixed traits for each output kind handled here, ending in a function that
 * passes the capture on to a CaptureDelivery method. A caller finds the row by kind, reads its
 * flags and then calls deliver with the delivery object, the input and a token.
 */
#include "capture/output/CaptureOutputModes.h"

#include "capture/output/CaptureDelivery.h"

namespace {
using K = CaptureOutputMode::Kind;
using D = CaptureDelivery;
using In = CaptureDeliveryInput;
using T = CancellationToken;

// Lookup goes by the kind field, so row order matters only for the first row, which is also the
// fallback. The lambdas capture nothing, which lets them convert to the plain function pointer in
// the traits.
const CaptureOutputModeTraits kModes[] = {
    {K::ai, "ai_action", nullptr, "ai", false, false, false, false,
     [](D& d, In in, T token) { return d.deliverAIAction(std::move(in), token); }},
    {K::upload, "upload", "Shared Screenshot", "upload", false, false, false, true,
     [](D& d, In in, T token) { return d.deliverUpload(std::move(in), token); }},
    {K::chat, "chat", "Chat Screenshot", "chat", false, false, false, false,
     [](D& d, In in, T token) { return d.deliverChat(std::move(in), token); }},
    {K::copy, "copy", "Copied Screenshot", "copy", true, true, false, true,
     [](D& d, In in, T token) { return d.deliverCopy(std::move(in), token); }},
    {K::save, "save", "Saved Screenshot", "save", true, true, false, true,
     [](D& d, In in, T token) { return d.deliverSave(std::move(in), token); }},
    // The dispatch opens the editor itself; nothing is delivered for edit.
    {K::edit, "edit", "Edited Screenshot", "edit", false, false, true, false,
     [](D& d, In in, T token) { return d.deliverNothing(std::move(in), token); }},
};
} // namespace

namespace CaptureOutputModes {
const CaptureOutputModeTraits& traits(CaptureOutputMode::Kind kind) {
    for (const CaptureOutputModeTraits& t : kModes)
        if (t.kind == kind)
            return t;
    // A kind without a row is handled as ai.
    return kModes[0];
}
} // namespace CaptureOutputModes
