// Answer streams as they arrive from the network, cut into chunks anywhere: the line splitter, the
// OpenRouter event lines and the relay's events.
#include "ai/providers/OpenRouterChunkParser.h"
#include "cloud/CloudRelayEventReader.h"
#include "platform/LineSplitter.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the chunk size, the rest is the stream.
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    OpenRouterChunkParser openRouter([](AIStreamEvent) {});
    LineSplitter splitter(4096);
    bool ended = false;
    const auto onLine = [&](QByteArrayView line) {
        if (!ended)
            ended = openRouter.handleLine(line) != OpenRouterChunkParser::Outcome::more;
    };
    qsizetype whole = 0;
    CloudRelayEventReader relay([&whole](AIStreamEvent event) { whole += event.text.size(); });
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        const QByteArrayView piece = stream.sliced(at, std::min(chunk, stream.size() - at));
        splitter.feed(piece, onLine);
        relay.feed(piece);
    }
    splitter.finish(onLine);
    relay.finish();
    return 0;
}
