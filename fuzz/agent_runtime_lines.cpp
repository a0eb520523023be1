// Lines from the agent runtime, as its process would hand them over: each input is a run of lines, read
// by the connection's line protocol (answers, notifications, requests of the runtime).
#include "FuzzApplication.h"
#include "ai/providers/chatgpt/AgentRuntimeConnection.h"
#include "platform/ChildProcess.h"

#include <cstdint>

// The application is made before the first input, so that its start is not counted in that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A process that is never started: its lines come from here, and what the connection writes back
    // is refused.
    auto process = std::make_unique<ChildProcess>(ChildProcess::Options{QStringLiteral("/nonexistent")});
    ChildProcess* lines = process.get();
    AgentRuntimeConnection connection(std::move(process));
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n'))
        Q_EMIT lines->lineReceived(line);
    return 0;
}
