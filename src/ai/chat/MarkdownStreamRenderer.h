#pragma once

#include "ai/chat/MarkdownStyler.h"

#include <QList>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <memory>
#include <optional>

struct cmark_node;

// Renders an answer while it streams in. What no later text can change is finished and kept: top-level
// blocks once a complete line has opened the next one, and inside a last block that is a list or a
// fenced code block, its finished items or complete lines. Each update re-renders only the rest, so a
// long answer costs about as much as rendering it once, whatever its shape. finish() renders the whole
// text again, which also settles what only the complete text decides (links to references defined
// further down).
class MarkdownStreamRenderer {
public:
    MarkdownStreamRenderer(QTextDocument* document, MarkdownStyler styler, bool dark = false);

    // The whole answer so far. A text that does not continue the previous one (shorter, or different at
    // its start or in the part not yet finished) starts over.
    void update(const QString& text);
    void finish(const QString& text);
    void reset();
    // Re-resolves the colours of what is shown for the appearance, and renders further text in it.
    void setDark(bool dark);

private:
    // Where finished rendering ends in the document: the position, whether the next block opens a
    // paragraph of its own, and the formats of the paragraph there (removing the break after it can
    // hand it the formats of the removed one).
    struct Mark {
        int position = 0;
        bool needsNewBlock = false;
        QTextBlockFormat blockFormat;
        QTextCharFormat blockCharFormat;
    };
    static Mark markAt(const MarkdownStyler::Position& at);
    MarkdownStyler::Position reopen(const Mark& mark);

    bool continues(const QString& text) const;
    void rerenderTail();
    // Shows the open part as the tree now when it differs from the tree before only by a grown last text
    // or code block; false when it differs otherwise.
    bool growInPlace(cmark_node* before, cmark_node* now);
    // Where the document's last text ends: its end, or the end of the quotes that end it.
    int endOfLastText() const;
    void renderOpenBlocks();
    bool continueList();
    bool continueCode();
    // Continues the code block whose opening line starts at source (at the top, or ending the last list
    // item), when it is fenced and is the last table of the document.
    void continueCodeFrom(qsizetype source, const QString& code, bool inListItem);

    QTextDocument* document_;
    MarkdownStyler styler_;
    bool dark_;
    QString text_;
    bool renderedWhole_ = false;
    // The finished top-level blocks: where their source ends in text_ and their rendering in the document.
    qsizetype committedSource_ = 0;
    Mark committed_;

    // The open blocks as last parsed, and from where: an update that only adds to their last text
    // appends it instead of rendering them again.
    std::unique_ptr<cmark_node, void (*)(cmark_node*)> openTree_{nullptr, nullptr};
    qsizetype openTreeSource_ = -1;

    // The last top-level block when it can be continued in place.
    enum class Open { none, list, code };
    Open open_ = Open::none;
    // A list: the source of its first unfinished item, where its rendering starts, its number, and
    // whether the list is tight so far.
    qsizetype itemSource_ = 0;
    Mark itemMark_;
    int itemNumber_ = 1;
    bool ordered_ = false;
    bool tight_ = true;
    // The open items as last parsed, and from where: an update that only adds to their last text
    // appends it instead of rendering them again.
    std::unique_ptr<cmark_node, void (*)(cmark_node*)> itemTree_{nullptr, nullptr};
    qsizetype itemTreeSource_ = -1;
    // Where each of those items starts in the document.
    QList<Mark> itemMarks_;
    // A fenced code block: its opening line, the source after its finished lines, the length of their
    // code, and the document position where the text after them starts (before their last line break).
    QString fence_;
    int codeIndent_ = 0; // of the list item it is in
    // Code the last list item ends with, to continue once the list's edit is over: source and code.
    std::optional<std::pair<qsizetype, QString>> codeInItem_;
    qsizetype codeSource_ = 0;
    qsizetype codeLength_ = 0;
    int codePosition_ = 0;
    // What the document shows after codePosition_, in the characters of the block's code.
    QString codeTail_;
    QTextCharFormat codeChars_;
};
