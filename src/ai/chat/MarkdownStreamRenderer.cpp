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

QString text(const char* literal) {
    return literal ? QString::fromUtf8(literal) : QString();
}

bool sameNode(cmark_node* a, cmark_node* b) {
    const cmark_node_type type = cmark_node_get_type(a);
    if (type != cmark_node_get_type(b))
        return false;
    switch (type) {
    case CMARK_NODE_HEADING:
        return cmark_node_get_heading_level(a) == cmark_node_get_heading_level(b);
    case CMARK_NODE_LIST:
        return cmark_node_get_list_type(a) == cmark_node_get_list_type(b) &&
               cmark_node_get_list_tight(a) == cmark_node_get_list_tight(b);
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE:
        return text(cmark_node_get_url(a)) == text(cmark_node_get_url(b));
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_TEXT:
        return qstrcmp(cmark_node_get_literal(a), cmark_node_get_literal(b)) == 0;
    default:
        return true;
    }
}

// When the tree now reads as the tree before except for its very last leaf, a text or a code block
// outside quotes (whose tables end after it) that has grown: that leaf, before and now. Equal trees
// give a pair of nulls.
std::optional<std::pair<cmark_node*, cmark_node*>> grownLastLeaf(cmark_node* before, cmark_node* now) {
    using Iter = std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)>;
    const Iter a(cmark_iter_new(before), &cmark_iter_free);
    const Iter b(cmark_iter_new(now), &cmark_iter_free);
    std::pair<cmark_node*, cmark_node*> grown{nullptr, nullptr};
    for (;;) {
        const cmark_event_type event = cmark_iter_next(a.get());
        if (event != cmark_iter_next(b.get()))
            return std::nullopt;
        if (event == CMARK_EVENT_DONE)
            break;
        if (event != CMARK_EVENT_ENTER)
            continue;
        cmark_node* x = cmark_iter_get_node(a.get());
        cmark_node* y = cmark_iter_get_node(b.get());
        if (grown.second) // something follows the leaf that changed
            return std::nullopt;
        if (sameNode(x, y))
            continue;
        const cmark_node_type type = cmark_node_get_type(x);
        if (type != cmark_node_get_type(y) || (type != CMARK_NODE_TEXT && type != CMARK_NODE_CODE_BLOCK))
            return std::nullopt;
        grown = {x, y};
    }
    if (!grown.second)
        return grown;
    if (!text(cmark_node_get_literal(grown.second)).startsWith(text(cmark_node_get_literal(grown.first))))
        return std::nullopt;
    // Text grows where the innermost quote's table ends; a code block is found as the document's last
    // table, which one inside a quote is not.
    if (cmark_node_get_type(grown.second) == CMARK_NODE_CODE_BLOCK)
        for (cmark_node* up = cmark_node_parent(grown.second); up; up = cmark_node_parent(up))
            if (cmark_node_get_type(up) == CMARK_NODE_BLOCK_QUOTE)
                return std::nullopt;
    return grown;
}

// Whether two parsed blocks read the same, all they hold included.
bool sameSubtree(cmark_node* before, cmark_node* now) {
    using Iter = std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)>;
    const Iter a(cmark_iter_new(before), &cmark_iter_free);
    const Iter b(cmark_iter_new(now), &cmark_iter_free);
    for (;;) {
        const cmark_event_type event = cmark_iter_next(a.get());
        if (event != cmark_iter_next(b.get()))
            return false;
        if (event == CMARK_EVENT_DONE)
            return true;
        if (event == CMARK_EVENT_ENTER && !sameNode(cmark_iter_get_node(a.get()), cmark_iter_get_node(b.get())))
            return false;
    }
}

// The lines of code inside a list item as they read alone: each loses the item's indent, and a blank
// line indented less all its white space. Nothing when a line with text is indented less (it ends the
// item) or indents with tabs.
std::optional<QString> outdented(QStringView text, int indent) {
    if (indent == 0)
        return text.toString();
    QString lines;
    lines.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        const bool complete = end >= 0;
        if (!complete)
            end = text.size();
        const QStringView line = text.sliced(at, end - at);
        qsizetype spaces = 0;
        while (spaces < indent && spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        if (line.left(indent + 1).contains('\t') || (spaces < indent && !line.trimmed().isEmpty()))
            return std::nullopt;
        const QStringView kept = spaces < indent ? QStringView() : line.sliced(indent);
        lines += kept;
        // An unfinished last line that was all indent is a line of its own already.
        if (complete || (kept.isEmpty() && !line.isEmpty()))
            lines += '\n';
        at = end + 1;
    }
    return lines;
}

QString withoutFinalBreak(QString text) {
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}
} // namespace

MarkdownStreamRenderer::MarkdownStreamRenderer(QTextDocument* document, MarkdownStyler styler, bool dark)
    : document_(document), styler_(std::move(styler)), dark_(dark) {
    // Nothing here is undone by the reader; a stream of edits kept for undoing would only grow.
    document_->setUndoRedoEnabled(false);
    reset();
}

void MarkdownStreamRenderer::reset() {
    openTree_.reset();
    openTreeSource_ = -1;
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
    codeChars_ = styler_.codeCharFormat(dark);
}

void MarkdownStreamRenderer::update(const QString& text) {
    if (renderedWhole_ || !continues(text))
        reset();
    // Only the new part is copied, into the renderer's own buffer: holding on to the caller's string
    // would make the caller copy all of it when it appends the next piece.
    text_.append(QStringView(text).mid(text_.size()));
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
    // Code grows in place by a few characters. Anything else is rendered as one edit: the cursors skip
    // measuring where they stand after every insertion (which lays out the paragraph), and the document
    // announces one change. (Announced as one, a change inside a code block's table would have the
    // whole table laid out again.)
    if (open_ == Open::code && continueCode())
        return;
    if (open_ == Open::list) {
        QTextCursor edit(document_);
        edit.beginEditBlock();
        const bool continued = continueList();
        edit.endEditBlock();
        if (const auto code = std::exchange(codeInItem_, std::nullopt))
            continueCodeFrom(code->first, code->second, true);
        if (continued)
            return;
    }
    renderOpenBlocks();
}

bool MarkdownStreamRenderer::growInPlace(cmark_node* before, cmark_node* now) {
    const auto grown = grownLastLeaf(before, now);
    if (!grown)
        return false;
    if (!grown->second)
        return true; // reads as it did
    const QString was = text(cmark_node_get_literal(grown->first));
    const QString is = text(cmark_node_get_literal(grown->second));
    QTextCursor cursor(document_);
    if (cmark_node_get_type(grown->second) == CMARK_NODE_TEXT) {
        // The text ends the document, or the quotes it is in; what it adds takes the format of what it
        // continues.
        if (was.isEmpty())
            return false;
        cursor.setPosition(endOfLastText());
        cursor.insertText(is.mid(was.size()));
        return true;
    }
    // A code block is the last table of the document and shows its code without the final line break.
    const QList<QTextFrame*> frames = document_->rootFrame()->childFrames();
    auto* table = frames.isEmpty() ? nullptr : qobject_cast<QTextTable*>(frames.constLast());
    if (!table || is.contains('\r'))
        return false;
    const QString shownBefore = withoutFinalBreak(was);
    const QString shownNow = withoutFinalBreak(is);
    const int end = table->cellAt(0, 0).lastCursorPosition().position();
    const qsizetype kept = shownBefore.size(); // the code only grew
    cursor.setPosition(end - int(shownBefore.size() - kept));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(shownNow.mid(kept), styler_.codeCharFormat(dark_));
    return true;
}

int MarkdownStreamRenderer::endOfLastText() const {
    // A quote is a table followed by an empty paragraph: while the content ends with one, the text ends
    // inside it.
    int end = document_->characterCount() - 1;
    const QTextFrame* frame = document_->rootFrame();
    for (;;) {
        const QList<QTextFrame*> children = frame->childFrames();
        auto* table = children.isEmpty() ? nullptr : qobject_cast<QTextTable*>(children.constLast());
        if (!table || table->lastPosition() + 1 != end)
            return end;
        end = table->cellAt(0, 0).lastCursorPosition().position();
        frame = table;
    }
}

void MarkdownStreamRenderer::renderOpenBlocks() {
    open_ = Open::none;
    const QStringView tail = QStringView(text_).mid(committedSource_);
    Tree root = parse(tail);
    // Most updates only add words to the last paragraph.
    if (openTree_ && openTreeSource_ == committedSource_) {
        if (growInPlace(openTree_.get(), root.get())) {
            openTree_ = std::move(root);
            return;
        }
    }
    openTree_ = std::move(root);
    openTreeSource_ = committedSource_;
    // Rendered as one edit, laid out once at its end rather than once per piece of text inserted. (The
    // document lists a new table only once the edit is over: what looks for one comes after it.)
    QTextCursor edit(document_);
    edit.beginEditBlock();
    MarkdownStyler::Position at = reopen(committed_);
    cmark_node* anchor = lastOpenedForGood(openTree_.get(), completeLines(tail));
    const qsizetype blockSource = anchor ? committedSource_ + offsetOfLine(tail, cmark_node_get_start_line(anchor)) : 0;
    for (cmark_node* block = cmark_node_first_child(openTree_.get()); block; block = cmark_node_next(block)) {
        if (block == anchor)
            committed_ = markAt(at);
        styler_.renderBlock(block, at, dark_);
    }
    edit.endEditBlock();
    if (!anchor)
        return;
    if (blockSource != committedSource_) {
        committedSource_ = blockSource;
        openTreeSource_ = -1; // the tree was read from where the finished blocks used to end
    }
    // A last block that goes on for long is continued in place from now on.
    if (cmark_node_next(anchor))
        return;
    if (cmark_node_get_type(anchor) == CMARK_NODE_LIST) {
        open_ = Open::list;
        openTreeSource_ = -1; // the list goes on from here
        itemSource_ = committedSource_;
        itemMark_ = committed_;
        itemNumber_ = cmark_node_get_list_start(anchor);
        ordered_ = cmark_node_get_list_type(anchor) == CMARK_ORDERED_LIST;
        tight_ = cmark_node_get_list_tight(anchor) != 0;
        itemTree_.reset();
        itemTreeSource_ = -1;
        itemMarks_.clear();
    } else if (cmark_node_get_type(anchor) == CMARK_NODE_CODE_BLOCK) {
        continueCodeFrom(committedSource_, text(cmark_node_get_literal(anchor)), false);
    }
}

bool MarkdownStreamRenderer::continueList() {
    const QStringView rest = QStringView(text_).mid(itemSource_);
    Tree root = parse(rest);
    cmark_node* list = cmark_node_first_child(root.get());
    if (!list || cmark_node_next(list) || cmark_node_get_type(list) != CMARK_NODE_LIST)
        return false; // the list has ended: what follows is rendered as blocks of their own
    // A blank line between the open items makes the whole list loose, finished items too.
    if (tight_ && !cmark_node_get_list_tight(list))
        return false;
    // Most updates only add words to the last item's text.
    if (itemTree_ && itemTreeSource_ == itemSource_) {
        if (growInPlace(itemTree_.get(), root.get())) {
            itemTree_ = std::move(root);
            return true;
        }
    }
    // Items that read as they did last time stay as rendered: rendering starts at the first that
    // changed (never after the last one shown, where no mark was taken).
    const bool comparable = itemTree_ && itemTreeSource_ == itemSource_ && !itemMarks_.isEmpty();
    qsizetype from = 0;
    if (comparable) {
        cmark_node* before = cmark_node_first_child(cmark_node_first_child(itemTree_.get()));
        cmark_node* now = cmark_node_first_child(list);
        while (from + 1 < itemMarks_.size() && before && now && sameSubtree(before, now)) {
            ++from;
            before = cmark_node_next(before);
            now = cmark_node_next(now);
        }
    }
    QList<Mark> marks = comparable ? itemMarks_.first(from) : QList<Mark>();
    MarkdownStyler::Position at = reopen(comparable ? itemMarks_[from] : itemMark_);
    cmark_node* anchor = lastOpenedForGood(list, completeLines(rest));
    qsizetype index = 0;
    qsizetype anchorIndex = -1;
    for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item), ++index) {
        if (item == anchor)
            anchorIndex = index;
        if (index < from)
            continue;
        marks.append(markAt(at));
        styler_.renderListItem(item, at, ordered_, itemNumber_ + int(index), tight_, dark_);
    }
    const qsizetype treeSource = itemSource_;
    if (anchorIndex > 0) {
        // Items were finished: what stays open is the rest, parsed as the next update will parse it.
        itemSource_ += offsetOfLine(rest, cmark_node_get_start_line(anchor));
        itemMark_ = marks[anchorIndex];
        itemNumber_ += int(anchorIndex);
        marks = marks.mid(anchorIndex);
        // The items still open read alone as they read in the whole list.
        while (cmark_node_first_child(list) != anchor) {
            cmark_node* finished = cmark_node_first_child(list);
            cmark_node_unlink(finished);
            cmark_node_free(finished);
        }
    }
    itemMarks_ = marks;
    itemTree_ = std::move(root);
    itemTreeSource_ = itemSource_;
    // Code that the last item ends with goes on line by line from here, as code at the top does.
    cmark_node* lastItem = cmark_node_last_child(list);
    cmark_node* code = lastItem ? cmark_node_last_child(lastItem) : nullptr;
    // (Once the edit is over: inside it, the document does not list the new code block's table yet.)
    if (code && cmark_node_get_type(code) == CMARK_NODE_CODE_BLOCK)
        codeInItem_ = {treeSource + offsetOfLine(rest, cmark_node_get_start_line(code)),
                       text(cmark_node_get_literal(code))};
    return true;
}

void MarkdownStreamRenderer::continueCodeFrom(qsizetype source, const QString& code, bool inListItem) {
    const QStringView block = QStringView(text_).mid(source);
    const qsizetype lineEnd = block.indexOf('\n');
    if (lineEnd < 0)
        return;
    const QStringView fence = block.left(lineEnd);
    // In a list item, the item's indent is taken as the fence's: code indented less than the fence, which
    // the item may still hold, is then rendered as the item again.
    int indent = 0;
    while (inListItem && indent < fence.size() && fence[indent] == ' ')
        ++indent;
    const QList<QTextFrame*> frames = document_->rootFrame()->childFrames();
    auto* table = frames.isEmpty() ? nullptr : qobject_cast<QTextTable*>(frames.constLast());
    if (!opensFence(fence.mid(indent)) || !table)
        return;
    open_ = Open::code;
    openTreeSource_ = -1; // the code goes on from here
    codeIndent_ = indent;
    fence_ = fence.mid(indent).toString() + '\n';
    codeSource_ = source + lineEnd + 1;
    codeLength_ = 0;
    codePosition_ = table->cellAt(0, 0).firstCursorPosition().position();
    codeTail_ = withoutFinalBreak(code);
    codeChars_ = styler_.codeCharFormat(dark_);
}

bool MarkdownStreamRenderer::continueCode() {
    const QStringView rest = QStringView(text_).mid(codeSource_);
    if (rest.contains('\r'))
        return false;
    const std::optional<QString> lines = outdented(rest, codeIndent_);
    if (!lines)
        return false; // the list item ends
    const Tree root = parse(QString(fence_ + *lines));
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
