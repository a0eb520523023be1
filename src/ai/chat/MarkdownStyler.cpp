/*
 * Turns Markdown into styled text in a QTextDocument by parsing it with cmark and walking the node
 * tree recursively. A Position carries the insertion point and whether the next paragraph needs a
 * new block; a Context carries indentation, quote depth and the list prefix still to be written.
 * Paragraphs become text blocks, while code blocks and shallow quotes become one-cell tables,
 * after which the walk goes on in the empty paragraph below. Formats also store the colour role
 * they were resolved from, and applyColors uses these to recolour a finished document without
 * parsing again.
 */
#include "ai/chat/MarkdownStyler.h"

#include "platform/Workspace.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <cmark.h>

namespace {
// Colour roles kept on the formats, so that an appearance change re-resolves them in place.
constexpr int foregroundRoleProperty = QTextFormat::UserProperty + 1;
constexpr int backgroundRoleProperty = QTextFormat::UserProperty + 2;
constexpr int borderRoleProperty = QTextFormat::UserProperty + 3;

// Copies the text, so the result outlives the tree. cmark returns null for a node that has no
// literal, which becomes an empty string.
QString literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

QFont font(qreal size, QFont::Weight weight) {
    return Appearance::systemFont(size, weight);
}

void recolorCell(QTextTableCell cell, bool dark) {
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    bool changed = false;
    if (format.hasProperty(backgroundRoleProperty)) {
        format.setBackground(Appearance::color(SystemColor(format.intProperty(backgroundRoleProperty)), dark));
        changed = true;
    }
    if (format.hasProperty(borderRoleProperty)) {
        format.setLeftBorderBrush(Appearance::color(SystemColor(format.intProperty(borderRoleProperty)), dark));
        changed = true;
    }
    if (changed)
        cell.setFormat(format);
}

// The child frames of a table are the tables nested in its cells, so the recursion reaches code
// and further quotes inside a quote.
void recolorFrames(QTextFrame* frame, bool dark) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            for (int r = 0; r < table->rows(); ++r)
                for (int c = 0; c < table->columns(); ++c)
                    recolorCell(table->cellAt(r, c), dark);
        recolorFrames(child, dark);
    }
}
} // namespace

// The state handed down the tree. Siblings share one Context by reference, so the first paragraph
// of an item uses up the prefix for those after it; items and quotes change a copy, so their
// indentation ends with them.
struct MarkdownStyler::Context {
    qreal indent = 0;
    int quoteDepth = 0;
    QString pendingPrefix;
    bool tightList = false;
    bool inListItem = false;
};

MarkdownStyler::MarkdownStyler(MarkdownStyle style) : style_(std::move(style)) {}

MarkdownStyler makeChatMarkdownStyler() {
    MarkdownStyle style;
    style.headingFonts = {font(20, QFont::Bold),     font(18, QFont::Bold),     font(16, QFont::DemiBold),
                          font(15, QFont::DemiBold), font(14, QFont::DemiBold), font(13.5, QFont::DemiBold)};
    style.bodyFont = font(13.5, QFont::Normal);
    style.codeFont = Appearance::monospacedSystemFont(12.5);
    style.listPrefixFont = font(13.5, QFont::Normal);
    return MarkdownStyler(style);
}

// Caches by the font's place inside style_, so callers must pass the style's own member by
// reference; a font from elsewhere is built into a new format each time. An offset, unlike an
// address, stays valid when the styler is copied with its cache.
QTextCharFormat MarkdownStyler::charFormat(const QFont& f, SystemColor color, bool dark) const {
    // Made once per font of the style, colour and appearance: a streamed answer renders its open part
    // again on every update, and building a format from a font is not cheap.
    const auto offset = reinterpret_cast<const char*>(&f) - reinterpret_cast<const char*>(&style_);
    const bool ofStyle = offset >= 0 && offset < qsizetype(sizeof(MarkdownStyle));
    // The lower half holds colour and appearance: a colour numbered 5 in dark gives 5 * 2 + 1 = 11
    // there. The appearance must be in the key because the format stores the resolved colour.
    const quint64 key = (quint64(offset) << 32) | (quint64(color) << 1) | (dark ? 1 : 0);
    if (ofStyle)
        if (const auto found = formats_.constFind(key); found != formats_.cend())
            return *found;
    QTextCharFormat format;
    format.setFont(f);
    format.setForeground(Appearance::color(color, dark));
    format.setProperty(foregroundRoleProperty, int(color));
    if (ofStyle)
        formats_.insert(key, format);
    return format;
}

// With the default style this is the width of "00." plus 8. A negative cached value means not
// measured yet.
qreal MarkdownStyler::listPrefixWidth() const {
    // Room for the reserved digits and a full stop, then the space after the prefix. Measured once: a
    // streamed list renders its last item again on every update.
    if (listPrefixWidth_ < 0)
        listPrefixWidth_ = QFontMetricsF(style_.listPrefixFont)
                               .horizontalAdvance(QString(style_.listPrefixDigits, QLatin1Char('0')) + '.') +
                           style_.listPrefixSpacing;
    return listPrefixWidth_;
}

QTextBlockFormat MarkdownStyler::bodyBlock(qreal lineSpacing) const {
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    format.setBottomMargin(style_.paragraphSpacing);
    return format;
}

void MarkdownStyler::resetBlock(QTextCursor& cursor) {
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    cursor.setCharFormat(QTextCharFormat());
}

void MarkdownStyler::render(const QString& markdown, QTextDocument* document, bool dark) const {
    document->clear();
    const QByteArray utf8 = markdown.toUtf8();
    cmark_node* root = cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT);
    Position at{QTextCursor(document), false};
    // One edit: laid out once at its end, not once per piece of text inserted, which for a long paragraph
    // of many styled pieces would cost time in the square of its length.
    QTextCursor edit(document);
    edit.beginEditBlock();
    resetBlock(at.cursor);
    for (cmark_node* child = cmark_node_first_child(root); child; child = cmark_node_next(child))
        renderBlock(child, at, dark);
    edit.endEditBlock();
    cmark_node_free(root);
}

// A fresh Context makes a block's look independent of the blocks before it, so blocks rendered one
// by one come out as in render if the same Position is passed along.
void MarkdownStyler::renderBlock(cmark_node* node, Position& at, bool dark) const {
    Context context;
    renderNode(node, at, context, dark);
}

// The first paragraph in a document or cell, or after a table, takes over the empty block already
// there, since inserting another would leave a blank line above it. After that needsNewBlock is
// true, so a second paragraph gets a block of its own.
void MarkdownStyler::beginParagraph(Position& at, const Context& context, const QTextBlockFormat& format,
                                    const QTextCharFormat& chars) const {
    QTextBlockFormat block = format;
    block.setLeftMargin(context.indent);
    if (at.needsNewBlock) {
        at.cursor.insertBlock(block, chars);
    } else {
        at.cursor.setBlockFormat(block);
        at.cursor.setBlockCharFormat(chars);
    }
    at.cursor.setCharFormat(chars);
    at.needsNewBlock = true;
}

void MarkdownStyler::renderChildren(cmark_node* node, Position& at, Context& context, bool dark) const {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        renderNode(child, at, context, dark);
}

void MarkdownStyler::renderNode(cmark_node* node, Position& at, Context& context, bool dark) const {
    const SystemColor textColor = context.quoteDepth > 0 ? style_.quoteColor : style_.textColor;
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING: {
        const bool heading = cmark_node_get_type(node) == CMARK_NODE_HEADING;
        const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
        const QTextCharFormat chars =
            charFormat(heading ? style_.headingFonts[size_t(level - 1)] : style_.bodyFont, textColor, dark);
        QTextBlockFormat block = bodyBlock(heading ? style_.headingLineSpacing : style_.bodyLineSpacing);
        const bool prefixed = !context.pendingPrefix.isEmpty();
        if (context.inListItem) {
            if (prefixed)
                block.setTopMargin(style_.listItemSpaceAbove);
            block.setBottomMargin(context.tightList ? 0 : style_.listItemSpaceBelow);
        }
        if (prefixed) {
            // A hanging indent: with an indent and prefix width of 30, the first line starts at 0,
            // the tab moves its text to 30, and wrapped lines start at 30 too.
            block.setTextIndent(-listPrefixWidth());
            block.setTabPositions({QTextOption::Tab(context.indent, QTextOption::LeftTab)});
        }
        beginParagraph(at, context, block, chars);
        if (prefixed) {
            // The exchange empties the prefix, so later paragraphs of the item keep the
            // indentation but show no bullet or number.
            at.cursor.insertText(std::exchange(context.pendingPrefix, QString()) + '\t',
                                 charFormat(style_.listPrefixFont, style_.listPrefixColor, dark));
            at.cursor.setCharFormat(chars);
        }
        renderInlines(node, at.cursor, chars, dark);
        break;
    }
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK: {
        QString code = literal(node);
        // A line break at the end would show as an empty last line. Just one is removed, so blank
        // lines that belong to the code stay.
        if (code.endsWith('\n'))
            code.chop(1);
        const bool isCode = cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK;
        if (!isCode) { // raw HTML is shown as the text it is
            const QTextCharFormat chars = charFormat(style_.bodyFont, textColor, dark);
            beginParagraph(at, context, bodyBlock(style_.bodyLineSpacing), chars);
            at.cursor.insertText(code, chars);
            break;
        }
        QTextTableFormat frame;
        frame.setBorder(0);
        frame.setCellSpacing(0);
        frame.setCellPadding(style_.codeBlockInset);
        frame.setLeftMargin(context.indent);
        frame.setBottomMargin(style_.paragraphSpacing);
        frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QTextTable* table = at.cursor.insertTable(1, 1, frame);
        QTextCursor inCell = table->cellAt(0, 0).firstCursorPosition();
        const QTextCharFormat chars = charFormat(style_.codeFont, textColor, dark);
        QTextBlockFormat block;
        block.setLineHeight(style_.codeLineSpacing, QTextBlockFormat::LineDistanceHeight);
        // Set before the text goes in, because each line break in the code opens a block that
        // takes over the current block format.
        inCell.setBlockFormat(block);
        inCell.setBlockCharFormat(chars);
        inCell.insertText(code, chars);
        // The cell's own format lives on its first character: set it after the content is in.
        QTextTableCellFormat cell;
        cell.setBackground(Appearance::color(style_.codeBackgroundColor, dark));
        cell.setProperty(backgroundRoleProperty, int(style_.codeBackgroundColor));
        table->cellAt(0, 0).setFormat(cell);
        // insertTable moved the cursor into the cell. One past lastPosition is the paragraph that
        // follows the table; the next block reuses it, hence needsNewBlock is false.
        at.cursor.setPosition(table->lastPosition() + 1);
        resetBlock(at.cursor);
        at.needsNewBlock = false;
        break;
    }
    // A rule is an empty paragraph with a ruler across its full width, so text after it opens a
    // block of its own.
    case CMARK_NODE_THEMATIC_BREAK: {
        QTextBlockFormat block;
        block.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
        block.setBottomMargin(style_.paragraphSpacing);
        beginParagraph(at, context, block, charFormat(style_.bodyFont, style_.ruleColor, dark));
        break;
    }
    case CMARK_NODE_BLOCK_QUOTE:
        renderQuote(node, at, context, dark);
        break;
    case CMARK_NODE_LIST: {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        const bool tight = cmark_node_get_list_tight(node) != 0;
        // Only the first number comes from the source: a list written 3, 7, 7 shows 3, 4, 5. For
        // bullets the count has no effect.
        int number = cmark_node_get_list_start(node);
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item))
            renderItem(item, at, context, ordered, number++, tight, dark);
        break;
    }
    default:
        renderChildren(node, at, context, dark);
        break;
    }
}

void MarkdownStyler::renderListItem(cmark_node* item, Position& at, bool ordered, int number, bool tight,
                                    bool dark) const {
    renderItem(item, at, Context(), ordered, number, tight, dark);
}

// Matches what renderNode gives code outside quotes. Inside a quote the code takes quoteColor
// instead, so text added in this format would differ.
QTextCharFormat MarkdownStyler::codeCharFormat(bool dark) const {
    return charFormat(style_.codeFont, style_.textColor, dark);
}

void MarkdownStyler::renderItem(cmark_node* item, Position& at, const Context& context, bool ordered, int number,
                                bool tight, bool dark) const {
    Context inItem = context;
    // Each level adds one prefix width: at 30, a list within a list has its text at 60 and its
    // bullets at 30.
    inItem.indent = context.indent + listPrefixWidth();
    inItem.inListItem = true;
    inItem.tightList = tight;
    inItem.pendingPrefix = ordered ? QString::number(number) + '.' : QStringLiteral("•");
    // Only a paragraph or heading carries the bullet on its first line. An item that is empty or opens
    // with another block (a nested list, code) shows its bullet on a line of its own, before that block.
    const cmark_node* first = cmark_node_first_child(item);
    const int firstType = first ? cmark_node_get_type(const_cast<cmark_node*>(first)) : 0;
    if (firstType != CMARK_NODE_PARAGRAPH && firstType != CMARK_NODE_HEADING) {
        cmark_node* paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
        // Writes the prefix and clears it in inItem, so the children rendered next do not show it
        // again. The node never joins the parsed tree and must be freed separately.
        renderNode(paragraph, at, inItem, dark);
        cmark_node_free(paragraph);
    }
    renderChildren(item, at, inItem, dark);
}

void MarkdownStyler::renderQuote(cmark_node* node, Position& at, const Context& context, bool dark) const {
    Context quoted = context;
    quoted.quoteDepth += 1;
    quoted.inListItem = false;
    if (quoted.quoteDepth > style_.quoteTableDepth) {
        // Deep quotes stay inside the innermost table and step in by the room of a stripe, up to a depth.
        if (quoted.quoteDepth <= style_.quoteIndentDepth)
            quoted.indent += style_.quoteStripeWidth + style_.quoteStripeSpacing;
        renderChildren(node, at, quoted, dark);
        return;
    }
    QTextTableFormat frame;
    frame.setBorder(0);
    frame.setBorderCollapse(true);
    frame.setCellSpacing(0);
    frame.setCellPadding(0);
    frame.setLeftMargin(context.indent);
    frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QTextTable* table = at.cursor.insertTable(1, 1, frame);
    // The cell starts with an empty paragraph, which the first child fills. The outer Position is
    // moved behind the table once the content is in.
    Position inner{table->cellAt(0, 0).firstCursorPosition(), false};
    // The table's own left margin already holds the indent; keeping it here would apply it twice.
    quoted.indent = 0;
    renderChildren(node, inner, quoted, dark);
    QTextTableCellFormat cell;
    cell.setLeftBorder(style_.quoteStripeWidth);
    cell.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    cell.setLeftBorderBrush(Appearance::color(style_.quoteStripeColor, dark));
    cell.setProperty(borderRoleProperty, int(style_.quoteStripeColor));
    cell.setLeftPadding(style_.quoteStripeSpacing);
    table->cellAt(0, 0).setFormat(cell);
    at.cursor.setPosition(table->lastPosition() + 1);
    resetBlock(at.cursor);
    at.needsNewBlock = false;
}

// base gathers the formats of the enclosing nodes and each level changes a copy: emphasis inside
// strong text is bold and italic, and the text after it is plain bold again.
void MarkdownStyler::renderInlines(cmark_node* node, QTextCursor& cursor, const QTextCharFormat& base,
                                   bool dark) const {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        QTextCharFormat format = base;
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE: // raw HTML stays literal
            cursor.insertText(literal(child), base);
            break;
        case CMARK_NODE_CODE: {
            QTextCharFormat code = base;
            code.setFont(style_.codeFont);
            cursor.insertText(literal(child), code);
            break;
        }
        case CMARK_NODE_SOFTBREAK:
            cursor.insertText(QStringLiteral(" "), base);
            break;
        case CMARK_NODE_LINEBREAK:
            // Breaks the line within the same block; a newline character would start another block
            // with its own margins.
            cursor.insertText(QString(QChar::LineSeparator), base);
            break;
        case CMARK_NODE_EMPH:
            format.setFontItalic(true);
            renderInlines(child, cursor, format, dark);
            break;
        case CMARK_NODE_STRONG:
            format.setFontWeight(QFont::Bold);
            renderInlines(child, cursor, format, dark);
            break;
        case CMARK_NODE_LINK: {
            const char* url = cmark_node_get_url(child);
            format.setAnchor(true);
            format.setAnchorHref(url ? QString::fromUtf8(url) : QString());
            format.setFontUnderline(true);
            format.setForeground(Appearance::color(style_.linkColor, dark));
            // Replaces the role inherited from base; otherwise applyColors would give the link the
            // colour of the surrounding text.
            format.setProperty(foregroundRoleProperty, int(style_.linkColor));
            renderInlines(child, cursor, format, dark);
            break;
        }
        case CMARK_NODE_IMAGE: // never loaded: the alt text stands in
        default:
            renderInlines(child, cursor, base, dark);
            break;
        }
    }
}

// Needs two passes: text colours sit on the fragments of the blocks, including those in cells,
// while code backgrounds and quote stripes sit on the table cells.
void MarkdownStyler::applyColors(QTextDocument* document, bool dark) {
    QTextCursor cursor(document);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(foregroundRoleProperty))
                continue;
            // Holds the foreground alone, so the merge leaves font, link and role in place, and
            // the next change can resolve the role again.
            QTextCharFormat colored;
            colored.setForeground(Appearance::color(SystemColor(format.intProperty(foregroundRoleProperty)), dark));
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(colored);
        }
    }
    recolorFrames(document->rootFrame(), dark);
}

// A relative address such as "docs/a.html" has an empty scheme and is refused.
bool MarkdownStyler::isOpenableLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

bool MarkdownStyler::openLink(const QUrl& url) {
    return isOpenableLink(url) && Workspace::openUrl(url);
}

// Does not call the base version, which would turn to the parent object and local files.
QVariant MarkdownDocument::loadResource(int, const QUrl&) {
    return {};
}
