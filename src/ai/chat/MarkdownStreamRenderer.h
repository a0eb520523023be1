#pragma once

#include "ai/chat/MarkdownStyler.h"

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>

// Renders an answer while it streams in. Top-level blocks that another block has followed are finished
// and kept; each update re-renders only from the last of them, so a long answer costs about as much as
// rendering it once. finish() renders the whole text again, which also settles what only the complete
// text decides (links to references defined further down).
class MarkdownStreamRenderer {
public:
    MarkdownStreamRenderer(QTextDocument* document, MarkdownStyler styler, bool dark = false);

    // The whole answer so far. A text that does not continue the previous one starts over.
    void update(const QString& text);
    void finish(const QString& text);
    void reset();
    // Re-resolves the colours of what is shown for the appearance, and renders further text in it.
    void setDark(bool dark);

private:
    void rerenderTail();

    QTextDocument* document_;
    MarkdownStyler styler_;
    bool dark_;
    QString text_;
    // The finished blocks: where their source ends in text_, where their rendering ends in the document,
    // and whether the next block must open a paragraph of its own.
    qsizetype committedSource_ = 0;
    int committedPosition_ = 0;
    bool committedNeedsNewBlock = false;
    QTextBlockFormat committedBlockFormat_;
    QTextCharFormat committedBlockCharFormat_;
};
