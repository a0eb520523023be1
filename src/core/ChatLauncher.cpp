/*
 * Keeps one process-wide handler that open() forwards to; setHandler() replaces it, and with an
 * empty one open() just writes a trace line.
 */
#include "core/ChatLauncher.h"

#include "platform/TraceLog.h"

namespace ChatLauncher {
namespace {
Handler& handler() {
    static Handler h;
    return h;
}
} // namespace

void setHandler(Handler h) {
    handler() = std::move(h);
}

void open(const AIChatContext* context) {
    if (const Handler& h = handler()) {
        h(context);
        return;
    }
    debugTrace(QStringLiteral("[Glintframe] chat requested; no chat in this build"));
}
} // namespace ChatLauncher
