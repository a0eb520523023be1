#include "ai/chat/MarkdownStreamRenderer.h"

#include <cmark.h>

namespace {
// The offset in text of the start of the given line (1-based), counting LF, CR LF and CR as one break.
qsizetype offsetOfLine(const QString& text, int line) {
    qsizetype offset = 0;
    for (int current = 1; current < line && offset < text.size(); ++offset) {
        const QChar c = text[offset];
        if (c == '\r' && offset + 1 < text.size() && text[offset + 1] == '\n')
            ++offset;
        if (c == '\n' || c == '\r')
            ++current;
    }
    return offset;
}
} // namespace

MarkdownStreamRenderer::MarkdownStreamRenderer(QTextDocument* document, MarkdownStyler styler, bool dark)
    : document_(document), styler_(std::move(styler)), dark_(dark) {
    reset();
}

void MarkdownStreamRenderer::reset() {
    document_->clear();
    QTextCursor cursor(document_);
    MarkdownStyler::resetBlock(cursor);
    text_.clear();
    committedSource_ = 0;
    committedPosition_ = 0;
    committedNeedsNewBlock = false;
}

void MarkdownStreamRenderer::setDark(bool dark) {
    dark_ = dark;
    MarkdownStyler::applyColors(document_, dark);
}

void MarkdownStreamRenderer::update(const QString& text) {
    if (!text.startsWith(text_))
        reset();
    text_ = text;
    rerenderTail();
}

void MarkdownStreamRenderer::finish(const QString& text) {
    styler_.render(text, document_, dark_);
    text_ = text;
    committedPosition_ = -1; // rendered in full: an update after this starts over
}

void MarkdownStreamRenderer::rerenderTail() {
    if (committedPosition_ < 0) {
        const QString text = text_;
        reset();
        text_ = text;
    }
    const QString tail = text_.mid(committedSource_);
    const QByteArray utf8 = tail.toUtf8();
    cmark_node* root = cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT);

    QTextCursor cursor(document_);
    cursor.setPosition(committedPosition_);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!committedNeedsNewBlock) {
        MarkdownStyler::resetBlock(cursor);
    } else {
        // Removing the paragraph break after the last finished block can hand that block the format of
        // the removed one: give it back its own.
        cursor.setBlockFormat(committedBlockFormat_);
        cursor.setBlockCharFormat(committedBlockCharFormat_);
    }
    MarkdownStyler::Position at{cursor, committedNeedsNewBlock};

    cmark_node* last = cmark_node_last_child(root);
    qsizetype newCommittedSource = committedSource_;
    for (cmark_node* block = cmark_node_first_child(root); block; block = cmark_node_next(block)) {
        if (block == last) {
            // Everything before the last block is finished: keep it from now on.
            newCommittedSource = committedSource_ + offsetOfLine(tail, cmark_node_get_start_line(block));
            committedPosition_ = at.cursor.position();
            committedNeedsNewBlock = at.needsNewBlock;
            committedBlockFormat_ = at.cursor.blockFormat();
            committedBlockCharFormat_ = at.cursor.blockCharFormat();
        }
        styler_.renderBlock(block, at, dark_);
    }
    committedSource_ = newCommittedSource;
    cmark_node_free(root);
}
