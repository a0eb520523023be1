#pragma once

#include "platform/Appearance.h"

#include <QFont>
#include <QHash>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <array>

struct cmark_node;

// How AI answers look: fonts, colours and spacing of every Markdown element. Colours are system colour
// roles, resolved for the appearance when rendering and again by applyColors when it changes.
struct MarkdownStyle {
    std::array<QFont, 6> headingFonts;
    QFont bodyFont;
    QFont codeFont;
    QFont listPrefixFont;
    SystemColor textColor = SystemColor::label;
    SystemColor linkColor = SystemColor::blue;
    SystemColor quoteColor = SystemColor::secondaryLabel;
    SystemColor quoteStripeColor = SystemColor::tertiaryLabel;
    SystemColor ruleColor = SystemColor::separator;
    SystemColor listPrefixColor = SystemColor::secondaryLabel;
    SystemColor codeBackgroundColor = SystemColor::controlBackground;
    qreal paragraphSpacing = 7;
    qreal headingLineSpacing = 2;
    qreal bodyLineSpacing = 3.5;
    qreal codeLineSpacing = 2.5;
    int listPrefixDigits = 2;
    qreal listPrefixSpacing = 8;
    qreal listItemSpaceAbove = 4;
    qreal listItemSpaceBelow = 8;
    qreal quoteStripeWidth = 2;
    qreal quoteStripeSpacing = 8;
    qreal ruleThickness = 1;
    qreal ruleIndent = 0;
    qreal codeBlockInset = 8;
    // Quotes nest as tables this deep; deeper ones indent by a stripe's room instead. Qt lays out
    // nested tables in time that grows exponentially with their depth.
    int quoteTableDepth = 3;
    // Quotes deeper than this step in no further: however deep an answer nests them, its text keeps the
    // column's room to be read.
    int quoteIndentDepth = 12;
};

// The one styling of AI answers: parses Markdown with cmark and writes the styled text into a
// QTextDocument. Raw HTML stays literal text, images show their alt text, links keep their address
// (opened only through openLink), and nothing is ever loaded from disk or the network.
class MarkdownStyler {
public:
    explicit MarkdownStyler(MarkdownStyle style);
    const MarkdownStyle& style() const { return style_; }

    // Replaces the document's content with the rendered Markdown.
    void render(const QString& markdown, QTextDocument* document, bool dark) const;

    // Where the next top-level block goes: the cursor, and whether it must open a new paragraph first
    // (false at the start of the document and in the empty paragraph after a table).
    struct Position {
        QTextCursor cursor;
        bool needsNewBlock = false;
    };
    // Appends one top-level block (a child of a cmark document node) at the position.
    void renderBlock(cmark_node* node, Position& at, bool dark) const;
    // Appends one item of a top-level list with its number (when ordered) and the list's spacing: a list
    // streamed in keeps its finished items and renders only the ones still open.
    void renderListItem(cmark_node* item, Position& at, bool ordered, int number, bool tight, bool dark) const;
    // The characters of a top-level code block, for text added to one already rendered.
    QTextCharFormat codeCharFormat(bool dark) const;
    // The empty paragraph after a table, with its formats reset so that it reads the same however it
    // came to be.
    static void resetBlock(QTextCursor& cursor);

    // Re-resolves every colour of a rendered document for the appearance.
    static void applyColors(QTextDocument* document, bool dark);

    // Links in answers open for http, https and mailto only.
    static bool isOpenableLink(const QUrl& url);
    static bool openLink(const QUrl& url);

private:
    struct Context;
    void renderChildren(cmark_node* node, Position& at, Context& context, bool dark) const;
    void renderNode(cmark_node* node, Position& at, Context& context, bool dark) const;
    void renderItem(cmark_node* item, Position& at, const Context& context, bool ordered, int number, bool tight,
                    bool dark) const;
    void renderQuote(cmark_node* node, Position& at, const Context& context, bool dark) const;
    void renderInlines(cmark_node* node, QTextCursor& cursor, const QTextCharFormat& base, bool dark) const;
    void beginParagraph(Position& at, const Context& context, const QTextBlockFormat& format,
                        const QTextCharFormat& charFormat) const;
    QTextBlockFormat bodyBlock(qreal lineSpacing) const;
    qreal listPrefixWidth() const;
    QTextCharFormat charFormat(const QFont& font, SystemColor color, bool dark) const;

    MarkdownStyle style_;
    mutable qreal listPrefixWidth_ = -1;
    mutable QHash<quint64, QTextCharFormat> formats_;
};

// The chat's configuration (headings 20/18/16/15/14/13.5, body 13.5, code 12.5 monospaced, …).
MarkdownStyler makeChatMarkdownStyler();

// A document for rendered answers: it never loads a resource (images, files, style sheets).
class MarkdownDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
