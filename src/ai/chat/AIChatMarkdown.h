#pragma once

#include <QString>
#include <QTextDocument>
#include <functional>

// A text document that never loads anything an answer names: no files, no network, no images.
class AIChatTextDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// How a message's text becomes a document. The chat's shared Markdown styler plugs in here; until it
// does, Qt's own CommonMark reader renders the text.
namespace AIChatMarkdown {
struct Style {
    bool dark = false;
    bool error = false;
    qreal pointSize = 13;
};
using Renderer = std::function<void(QTextDocument& document, const QString& markdown, const Style& style)>;
void setRenderer(Renderer renderer);
// Empty text reads "Thinking…"; an error is shown as plain status text.
void render(QTextDocument& document, const QString& text, const Style& style);
// Links open only for these schemes.
bool isOpenableLink(const QUrl& url);
} // namespace AIChatMarkdown
