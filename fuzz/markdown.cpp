// Answers from a model, rendered as the chat shows them: rendered and laid out at a fixed width, and
// streamed in the cuts the input picks, after which the document must equal the render of the whole.
// A render that takes too long is a finding too (libFuzzer's -timeout).
#include "FuzzApplication.h"
#include "ai/chat/MarkdownStreamRenderer.h"
#include "ai/chat/MarkdownStyler.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <cstdint>

// Links are never opened here; the renderer only asks through this.
bool Workspace::openUrl(const QUrl&) {
    return false;
}

// The application is made before the first input, so that its start is not counted in that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzApplication<QApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte seeds the cuts, the rest is the answer.
    uint32_t cuts = data[0] | 1u;
    const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    static const MarkdownStyler styler = makeChatMarkdownStyler();

    MarkdownDocument whole;
    styler.render(answer, &whole, false);
    whole.setTextWidth(480);
    (void)whole.size();

    MarkdownDocument streamed;
    MarkdownStreamRenderer renderer(&streamed, styler, false);
    for (qsizetype end = 0; end < answer.size();) {
        cuts = cuts * 1103515245u + 12345u;
        end = std::min(answer.size(), end + 1 + qsizetype((cuts >> 16) % 24));
        const QString text = answer.left(end);
        renderer.update(text);
        // Short answers are checked at every cut: what shows is what a render of the text so far shows.
        if (answer.size() <= 2048 && !text.contains(QLatin1String("]:"))) {
            MarkdownDocument reference;
            styler.render(text, &reference, false);
            FUZZ_CHECK(streamed.toHtml() == reference.toHtml());
        }
    }
    // Without references defined further down, the last update already shows the whole render.
    if (!answer.contains(QLatin1String("]:")))
        FUZZ_CHECK(streamed.toHtml() == whole.toHtml());
    renderer.finish(answer);
    FUZZ_CHECK(streamed.toHtml() == whole.toHtml());
    return 0;
}
