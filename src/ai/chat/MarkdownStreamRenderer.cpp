#include "ai/chat/MarkdownStreamRenderer.h"

#include <QTextFrame>
#include <QTextTable>
#include <cmark.h>
#include <memory>

namespace {
using Tree = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;

Tree parse(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    return Tree(cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT), &cmark_node_free);
}

bool isBreak(QChar c) {
    return c == '\n' || c == '\r';
}

// The offset in text of the start of the given line (1-based), counting LF, CR LF and CR as one break.
qsizetype offsetOfLine(QStringView text, int line) {
    qsizetype offset = 0;
    for (int current = 1; current < line && offset < text.size(); ++offset) {
        const QChar c = text[offset];
        if (c == '\r' && offset + 1 < text.size() && text[offset + 1] == '\n')
            ++offset;
        if (isBreak(c))
            ++current;
    }
    return offset;
}

// How many lines of the text are complete. A block that starts on a complete line has been opened for
// good; one that starts on the unfinished last line may yet turn out to continue the block before it
// ("1." becomes "1.x", a lazy continuation of the paragraph above).
int completeLines(QStringView text) {
    int lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (isBreak(text[i]))
            ++lines;
    }
    return lines;
}

// The last child that starts on a complete line: every child before it is finished.
cmark_node* lastOpenedForGood(cmark_node* parent, int lines) {
    cmark_node* found = nullptr;
    for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child))
        if (cmark_node_get_start_line(child) <= lines)
            found = child;
    return found;
}

// Whether a line opens a fenced code block (up to three spaces, then ``` or ~~~). Other code blocks are
// indented, and their lines are not continued in place.
bool opensFence(QStringView line) {
    qsizetype i = 0;
    while (i < 3 && i < line.size() && line[i] == ' ')
        ++i;
    const QStringView rest = line.mid(i);
    return !line.contains('\r') && (rest.startsWith(u"```") || rest.startsWith(u"~~~"));
}

QString withoutFinalBreak(QString text) {
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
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
    renderedWhole_ = false;
    committedSource_ = 0;
    committed_ = Mark();
    open_ = Open::none;
}

void MarkdownStreamRenderer::setDark(bool dark) {
    dark_ = dark;
    MarkdownStyler::applyColors(document_, dark);
}

void MarkdownStreamRenderer::update(const QString& text) {
    if (renderedWhole_ || !continues(text))
        reset();
    text_ = text;
    rerenderTail();
}

void MarkdownStreamRenderer::finish(const QString& text) {
    styler_.render(text, document_, dark_);
    text_ = text;
    renderedWhole_ = true; // an update after this starts over
    open_ = Open::none;
}

bool MarkdownStreamRenderer::continues(const QString& text) const {
    // Comparing the whole text on every update would cost time in proportion to the answer each time:
    // its start and the part not yet finished decide. A stream only ever adds to the end; another answer
    // differs at its start or is shorter.
    if (text.size() < text_.size())
        return false;
    const qsizetype start = std::min<qsizetype>(text_.size(), 256);
    const qsizetype open = open_ == Open::list ? itemSource_ : open_ == Open::code ? codeSource_ : committedSource_;
    const QStringView before(text_);
    const QStringView now(text);
    return now.left(start) == before.left(start) && now.mid(open, text_.size() - open) == before.mid(open);
}

MarkdownStreamRenderer::Mark MarkdownStreamRenderer::markAt(const MarkdownStyler::Position& at) {
    return {at.cursor.position(), at.needsNewBlock, at.cursor.blockFormat(), at.cursor.blockCharFormat()};
}

MarkdownStyler::Position MarkdownStreamRenderer::reopen(const Mark& mark) {
    QTextCursor cursor(document_);
    cursor.setPosition(mark.position);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!mark.needsNewBlock) {
        MarkdownStyler::resetBlock(cursor);
    } else {
        cursor.setBlockFormat(mark.blockFormat);
        cursor.setBlockCharFormat(mark.blockCharFormat);
    }
    return {cursor, mark.needsNewBlock};
}

void MarkdownStreamRenderer::rerenderTail() {
    if (open_ == Open::list && continueList())
        return;
    if (open_ == Open::code && continueCode())
        return;
    renderOpenBlocks();
}

void MarkdownStreamRenderer::renderOpenBlocks() {
    open_ = Open::none;
    const QStringView tail = QStringView(text_).mid(committedSource_);
    const Tree root = parse(tail);
    MarkdownStyler::Position at = reopen(committed_);
    cmark_node* anchor = lastOpenedForGood(root.get(), completeLines(tail));
    const qsizetype blockSource = anchor ? committedSource_ + offsetOfLine(tail, cmark_node_get_start_line(anchor)) : 0;
    for (cmark_node* block = cmark_node_first_child(root.get()); block; block = cmark_node_next(block)) {
        if (block == anchor)
            committed_ = markAt(at);
        styler_.renderBlock(block, at, dark_);
    }
    if (!anchor)
        return;
    committedSource_ = blockSource;
    // A last block that goes on for long is continued in place from now on.
    if (cmark_node_next(anchor))
        return;
    if (cmark_node_get_type(anchor) == CMARK_NODE_LIST) {
        open_ = Open::list;
        itemSource_ = committedSource_;
        itemMark_ = committed_;
        itemNumber_ = cmark_node_get_list_start(anchor);
        ordered_ = cmark_node_get_list_type(anchor) == CMARK_ORDERED_LIST;
        tight_ = cmark_node_get_list_tight(anchor) != 0;
    } else if (cmark_node_get_type(anchor) == CMARK_NODE_CODE_BLOCK) {
        const QStringView block = QStringView(text_).mid(committedSource_);
        const qsizetype lineEnd = block.indexOf('\n');
        const QList<QTextFrame*> frames = document_->rootFrame()->childFrames();
        auto* table = frames.isEmpty() ? nullptr : qobject_cast<QTextTable*>(frames.constLast());
        if (lineEnd < 0 || !opensFence(block.left(lineEnd)) || !table)
            return;
        open_ = Open::code;
        fence_ = block.left(lineEnd + 1).toString();
        codeSource_ = committedSource_ + lineEnd + 1;
        codeLength_ = 0;
        codePosition_ = table->cellAt(0, 0).firstCursorPosition().position();
        const char* literal = cmark_node_get_literal(anchor);
        codeTail_ = withoutFinalBreak(literal ? QString::fromUtf8(literal) : QString());
        codeChars_ = styler_.codeCharFormat(dark_);
    }
}

bool MarkdownStreamRenderer::continueList() {
    const QStringView rest = QStringView(text_).mid(itemSource_);
    const Tree root = parse(rest);
    cmark_node* list = cmark_node_first_child(root.get());
    if (!list || cmark_node_next(list) || cmark_node_get_type(list) != CMARK_NODE_LIST)
        return false; // the list has ended: what follows is rendered as blocks of their own
    // A blank line between the open items makes the whole list loose, finished items too.
    if (tight_ && !cmark_node_get_list_tight(list))
        return false;
    MarkdownStyler::Position at = reopen(itemMark_);
    cmark_node* anchor = lastOpenedForGood(list, completeLines(rest));
    int number = itemNumber_;
    for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item)) {
        if (item == anchor) {
            itemMark_ = markAt(at);
            itemNumber_ = number;
        }
        styler_.renderListItem(item, at, ordered_, number++, tight_, dark_);
    }
    if (anchor)
        itemSource_ += offsetOfLine(rest, cmark_node_get_start_line(anchor));
    return true;
}

bool MarkdownStreamRenderer::continueCode() {
    const QStringView rest = QStringView(text_).mid(codeSource_);
    if (rest.contains('\r'))
        return false;
    const Tree root = parse(QString(fence_ + rest));
    cmark_node* block = cmark_node_first_child(root.get());
    if (!block || cmark_node_next(block) || cmark_node_get_type(block) != CMARK_NODE_CODE_BLOCK)
        return false; // the block has closed and more follows
    const char* literal = cmark_node_get_literal(block);
    const QString code = literal ? QString::fromUtf8(literal) : QString();

    // The lines of the source that are complete and still inside the block are finished.
    const int complete = int(rest.count('\n'));
    qsizetype finishedLength = 0;
    if (complete > 0 && code.count('\n') >= complete) {
        finishedLength = -1;
        for (int line = 0; line < complete; ++line)
            finishedLength = code.indexOf('\n', finishedLength + 1);
        ++finishedLength;
    }
    // The document shows the block's text without its final line break. Finished lines are shown up to
    // codePosition_, less that last break; after it comes the break and what is new.
    const bool first = codeLength_ == 0;
    const QString shown = first ? withoutFinalBreak(code) : code.isEmpty() ? QString() : '\n' + withoutFinalBreak(code);
    const qsizetype finishedShown = finishedLength <= 0 ? 0 : first ? finishedLength - 1 : finishedLength;

    // Only what changed is replaced: most updates add a few characters to the last line.
    qsizetype same = 0;
    const qsizetype common = std::min(shown.size(), codeTail_.size());
    while (same < common && shown[same] == codeTail_[same])
        ++same;
    QTextCursor cursor(document_);
    cursor.setPosition(codePosition_ + int(same));
    if (same < codeTail_.size()) {
        cursor.setPosition(codePosition_ + int(codeTail_.size()), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (same < shown.size())
        cursor.insertText(shown.mid(same), codeChars_);
    codeTail_ = shown.mid(finishedShown);
    if (finishedLength > 0) {
        codeLength_ += finishedLength;
        codeSource_ += rest.lastIndexOf('\n') + 1;
        codePosition_ += int(finishedShown);
    }
    return true;
}
