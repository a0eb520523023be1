/*
 * Fills a text document with one message. After setting the font size, it writes plain status text
 * for an empty or failed message, and otherwise hands the text to the plugged-in renderer or to
 * Qt's CommonMark reader. Both of those paths end in the same cleanup, which unlinks addresses
 * that may not open and then trims blank blocks. The renderer is one shared static, so it has to
 * be set before the first render that should use it.
 */
#include "ai/chat/AIChatMarkdown.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

namespace AIChatMarkdown {
namespace {
Renderer& customRenderer() {
    static Renderer renderer;
    return renderer;
}

void renderStatus(QTextDocument& document, const QString& text, const Style& style) {
    document.clear();
    QTextCursor cursor(&document);
    QTextCharFormat format;
    format.setForeground(style.error ? QColor(0xE5, 0x48, 0x4D) : QColor(style.dark ? 0xA0A0A5 : 0x6E6E73));
    cursor.insertText(text, format);
}

// Links that may not open are turned into plain text, so nothing even looks clickable.
void shutUnsafeLinks(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || isOpenableLink(QUrl(format.anchorHref())))
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            // KeepAnchor leaves the anchor at the fragment's start: position 10 with length 4
            // selects 10 to 14.
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            format.setAnchor(false);
            format.setAnchorHref(QString());
            format.setFontUnderline(false);
            format.clearForeground();
            cursor.setCharFormat(format);
        }
    }
}
} // namespace

void setRenderer(Renderer renderer) {
    customRenderer() = std::move(renderer);
}

void render(QTextDocument& document, const QString& text, const Style& style) {
    const QString trimmed = text.trimmed();
    QFont font = document.defaultFont();
    font.setPointSizeF(style.pointSize);
    document.setDefaultFont(font);
    if (trimmed.isEmpty()) {
        // The error flag is forced off, so an empty message reads as waiting, in grey, even when
        // the style marks an error.
        renderStatus(document, QStringLiteral("Thinking…"), {style.dark, false, style.pointSize});
        return;
    }
    if (style.error) {
        renderStatus(document, trimmed, style);
        return;
    }
    if (const Renderer& renderer = customRenderer()) {
        renderer(document, trimmed, style);
    } else {
        document.setDefaultStyleSheet(style.dark ? QStringLiteral("a { color: #6cb4ff; } code { color: #e6e6e6; }")
                                                 : QStringLiteral("a { color: #0a64d8; }"));
        document.setMarkdown(trimmed, QTextDocument::MarkdownDialectCommonMark);
    }
    shutUnsafeLinks(document);
    // Trailing blank lines of the rendering would leave a gap under the text.
    while (document.blockCount() > 1 && document.lastBlock().text().trimmed().isEmpty()) {
        // A cursor made from a block stands at its start, so one step back selects the separator
        // before it. Removing that joins the block to the one above, and the count drops by one on
        // each pass.
        QTextCursor cursor(document.lastBlock());
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

bool isOpenableLink(const QUrl& url) {
    // An address without a scheme gives an empty string here and is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}
} // namespace AIChatMarkdown
