/*
 * Checks how chat content turns into pictures and rich text: attachments merged into one sheet,
 * Markdown drawn into a text document, status lines and date labels. The sheet test reads single
 * pixels back, while the Markdown tests render an answer and inspect the document's text, formats,
 * tables and laid-out lines. A one-shot render is the yardstick for streaming: growing prefixes of
 * an answer go through one stream renderer, whose document must give the same HTML as a fresh
 * document rendered from the same prefix.
 */
#include "ai/chat/ChatContactSheet.h"
#include "ai/chat/ChatTextRendering.h"
#include "ai/chat/MarkdownStreamRenderer.h"
#include "ai/chat/MarkdownStyler.h"
#include "platform/Workspace.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// The buffer writes straight into the byte array, so the encoded picture is complete once save
// returns. A format Qt cannot write gives an empty array, not an error.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// PNG is lossless, so the pixel checks can ask for exact colours after the picture has been
// encoded and decoded again.
QByteArray solid(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return encoded(image, "PNG");
}

// The character format at the first occurrence of a piece of text.
QTextCharFormat formatAt(QTextDocument& document, const QString& text) {
    // The search ignores case by default and stops at the first hit, so the text asked for must
    // not occur earlier in the document in any letter case.
    const QTextCursor found = document.find(text);
    QTextCursor at(&document);
    // A cursor reports the format of the character before it. One past the start of the match is
    // therefore the format of its first character; at the start itself it would be that of the
    // text in front.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}
} // namespace

// The expected sizes follow from cells of 760 × 520, a margin of 20 and a gap of 16. Two columns
// give 20 + 760 + 16 + 760 + 20 = 1576 wide, and three rows give 20 + 3 × 520 + 2 × 16 + 20 = 1632
// high.
TEST(ChatContactSheet, SizesAndCells) {
    using ChatContactSheet::combineChatAttachmentImages;
    // No images at all gives no value, which differs from a value holding empty bytes.
    EXPECT_FALSE(combineChatAttachmentImages({}));
    const QByteArray jpeg = encoded(QImage(10, 10, QImage::Format_RGB32), "JPEG");
    EXPECT_EQ(combineChatAttachmentImages({jpeg}), jpeg); // one element passes through untouched
    // A single element is not even decoded, so junk comes back as it went in. With two or more,
    // undecodable elements are dropped, and if nothing is left there is no sheet.
    EXPECT_EQ(combineChatAttachmentImages({QByteArray("junk")}), QByteArray("junk"));
    EXPECT_FALSE(combineChatAttachmentImages({QByteArray("junk"), QByteArray("more junk")}));

    const QByteArray wide = solid(200, 50, Qt::red);
    const QByteArray tall = solid(50, 200, Qt::blue);
    struct Case {
        QList<QByteArray> images;
        QSize size;
    };
    // In the first case the junk is dropped, yet the one remaining picture still gets a sheet, one
    // cell large: 20 + 760 + 20 by 20 + 520 + 20. Five pictures need three rows, the last half
    // empty.
    const QList<Case> cases{{{wide, QByteArray("junk")}, {800, 560}},
                            {{wide, tall}, {1576, 560}},
                            {{wide, tall, wide}, {1576, 1096}},
                            {{wide, tall, wide, tall, wide}, {1576, 1632}}};
    for (const Case& c : cases) {
        const QImage sheet = QImage::fromData(*combineChatAttachmentImages(c.images));
        EXPECT_EQ(sheet.size(), c.size);
    }
    // Three different colours tell the cells apart. The second column starts at x = 20 + 760 + 16
    // = 796 and the second row at y = 20 + 520 + 16 = 556, which are the offsets used below.
    const QImage sheet = QImage::fromData(*combineChatAttachmentImages({wide, tall, solid(100, 50, Qt::green)}));
    // The mask drops the alpha byte, so the values compare as plain red, green and blue.
    const auto rgb = [&](int x, int y) { return QColor(sheet.pixel(x, y)).rgb() & 0xffffff; };
    EXPECT_EQ(rgb(5, 5), 0xffffffu);                 // white margin
    EXPECT_EQ(rgb(20 + 380, 20 + 260), 0xff0000u);   // wide image fills its cell's width, centred
    // The 200 × 50 picture is scaled by 3.8 to 760 × 190, which leaves 165 rows of grey above and
    // below it in the 520 high cell.
    EXPECT_EQ(rgb(20 + 5, 20 + 20), 0xf5f5f5u);      // grey cell above the wide image
    // The 50 × 200 picture is limited by the height instead: scaled by 2.6 to 130 × 520, it leaves
    // 315 columns of grey on either side.
    EXPECT_EQ(rgb(796 + 380, 20 + 5), 0x0000ffu);    // tall image fills its cell's height
    EXPECT_EQ(rgb(796 + 20, 20 + 260), 0xf5f5f5u);   // grey beside the tall image
    EXPECT_EQ(rgb(20 + 380, 556 + 260), 0x00ff00u);  // the third sits alone at the left of row two,
    EXPECT_EQ(rgb(20 + 380, 556 + 40), 0xf5f5f5u);   // enlarged to 760 × 380
    EXPECT_EQ(rgb(796 + 380, 556 + 260), 0xffffffu); // and the right half of that row stays white
}

// One answer holds a sample of many Markdown constructs. The checks first look at the plain text,
// then at the fonts, then at the code block's table, the link and the image.
TEST(ChatMarkdown, NodeTable) {
    const MarkdownStyler styler = makeChatMarkdownStyler();
    MarkdownDocument document;
    styler.render(QStringLiteral("# Title\n\n###### Small\n\nSome *soft* and **strong** `code` text.\n\n"
                                 "- one\n- two\n\n1. first\n\n> quoted\n\n```\nlet x = 1\n```\n\n---\n\n"
                                 "<b>raw</b> and ![alt text](file:///etc/passwd) [site](https://example.com)"),
                  &document, false);
    const QString plain = document.toPlainText();
    for (const char* shown :
         {"Title", "Small", "soft", "•\tone", "1.\tfirst", "quoted", "let x = 1", "<b>raw</b>", "alt text", "site"})
        EXPECT_TRUE(plain.contains(QString::fromUtf8(shown))) << shown << " in " << plain.toStdString();
    // The image is represented by its alternative text, so its path must not show up in the
    // document.
    EXPECT_FALSE(plain.contains(QStringLiteral("passwd")));

    const MarkdownStyle& style = styler.style();
    struct Case {
        const char* text;
        QFont expected;
        bool italic;
    };
    // The style has no separate bold font to compare with, so the expected one is the body font
    // with its weight raised.
    const QFont bold = [&] {
        QFont f = style.bodyFont;
        f.setWeight(QFont::Bold);
        return f;
    }();
    // Heading fonts are indexed from zero: one # uses entry 0 and six use entry 5.
    const Case cases[] = {
        {"Title", style.headingFonts[0], false},
        {"Small", style.headingFonts[5], false},
        {"Some", style.bodyFont, false},
        {"soft", style.bodyFont, true},
        {"strong", bold, false},
        {"let x", style.codeFont, false},
    };
    EXPECT_EQ(style.headingFonts[5].weight(), QFont::DemiBold);
    for (const Case& c : cases) {
        const QFont font = formatAt(document, QString::fromUtf8(c.text)).font();
        EXPECT_EQ(font.family(), c.expected.family()) << c.text;
        // A font sized in pixels reports -1 as its point size, and the other way round. Comparing
        // both values also catches a size given in the wrong unit.
        EXPECT_EQ(font.pixelSize(), c.expected.pixelSize()) << c.text;
        EXPECT_EQ(font.pointSizeF(), c.expected.pointSizeF()) << c.text;
        EXPECT_EQ(font.weight(), c.expected.weight()) << c.text;
        EXPECT_EQ(font.italic(), c.italic) << c.text;
    }
    // A code block sits on the control background, inset by 8.
    QTextTable* code = nullptr;
    // Other blocks may be tables too, so the code block is recognised by the text in its first
    // cell. Just the direct children of the root are searched, because this code block is not
    // nested in anything.
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame);
            table && table->cellAt(0, 0).firstCursorPosition().block().text().startsWith("let"))
            code = table;
    ASSERT_TRUE(code);
    EXPECT_EQ(code->format().cellPadding(), 8);
    EXPECT_EQ(code->cellAt(0, 0).format().background().color(),
              Appearance::color(SystemColor::controlBackground, false));
    // The link keeps its address as an anchor, in the link colour.
    const QTextCharFormat link = formatAt(document, QStringLiteral("site"));
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://example.com"));
    // Nothing is ever loaded.
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isValid());
}

// A bullet is text followed by a tab at the start of its line. When an item opens with another
// block, such as a nested list or code, the bullet stands on a line of its own before that block.
TEST(ChatMarkdown, AListItemsBulletComesBeforeWhatItHolds) {
    const MarkdownStyler styler = makeChatMarkdownStyler();
    struct Case {
        const char* markdown;
        const char* lines; // the document's lines, joined by '|'
    };
    // In “1. - a” the outer number comes first, then the inner bullets, then the next number. An
    // item without content still shows its bullet.
    const Case cases[] = {
        {"- a\n- b", "•\ta|•\tb"}, {"- - a", "•\t|•\ta"},          {"1. - a\n   - b\n2. c", "1.\t|•\ta|•\tb|2.\tc"},
        {"-\n- b", "•\t|•\tb"},    {"- ```\n  x\n  ```", "•\t|x"},
    };
    for (const Case& c : cases) {
        MarkdownDocument document;
        styler.render(QString::fromUtf8(c.markdown), &document, false);
        QStringList lines = document.toPlainText().split('\n');
        // Tables and block boundaries can leave empty lines in the plain text. They are removed so
        // that the comparison is about order alone.
        lines.removeAll(QString());
        EXPECT_EQ(lines.join('|').toStdString(), c.lines) << c.markdown;
    }
}

// The document is rendered light and then recoloured dark in place, without parsing the Markdown
// again. Text, links and code backgrounds must each find their own dark colour.
TEST(ChatMarkdown, ColoursFollowTheAppearance) {
    MarkdownDocument document;
    makeChatMarkdownStyler().render(QStringLiteral("Body [link](https://a.example)\n\n```\ncode\n```"), &document,
                                    false);
    MarkdownStyler::applyColors(&document, true);
    EXPECT_EQ(formatAt(document, "Body").foreground().color(), Appearance::color(SystemColor::label, true));
    EXPECT_EQ(formatAt(document, "link").foreground().color(), Appearance::color(SystemColor::blue, true));
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            EXPECT_EQ(table->cellAt(0, 0).format().background().color(),
                      Appearance::color(SystemColor::controlBackground, true));
        }
}

TEST(ChatMarkdown, LinkPolicy) {
    // The handler stands in for really opening an address and records what gets through. A refused
    // link must therefore both return false and leave no entry here.
    QList<QUrl> opened;
    Workspace::setOpenUrlHandlerForTesting([&](const QUrl& url) {
        opened << url;
        return true;
    });
    const std::pair<const char*, bool> cases[] = {{"https://a.example/x", true},  {"http://a.example", true},
                                                  {"mailto:me@a.example", true},  {"file:///etc/passwd", false},
                                                  {"javascript:alert(1)", false}, {"glintframe://cloud-auth", false},
                                                  {"relative/path", false}};
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(MarkdownStyler::openLink(QUrl(QString::fromUtf8(url))), allowed) << url;
    // Three of the seven addresses pass: https, http and mailto.
    EXPECT_EQ(opened.size(), 3);
    // The handler refers to a local list, so it has to be removed before this test returns, or a
    // later link would write to a list that no longer exists.
    Workspace::setOpenUrlHandlerForTesting({});
}

// Here the answer contains a reference link whose definition comes at the very end. That
// definition can change how earlier text reads, so the whole text is handed to finish, and the
// result must then equal the full render.
TEST(ChatMarkdown, StreamedResultEqualsFullRender) {
    const QString answer = QStringLiteral(
        "# Findings\n\nThe chart shows *three* trends:\n\n- growth\n- decline\n  continued\n\n"
        "> a quote\n> over lines\n\n```cpp\nint main() {\n  return 0;\n}\n```\n\n## Next\n\n1. one\n2. two\n\n"
        "---\n\nSee [the docs][d] and <i>raw</i>.\n\n[d]: https://docs.example\n");
    const MarkdownStyler styler = makeChatMarkdownStyler();
    MarkdownDocument full;
    styler.render(answer, &full, false);

    MarkdownDocument streamed;
    MarkdownStreamRenderer renderer(&streamed, styler, false);
    // Steps of three characters cut through markers, fences and words. The last step may fall
    // short of the end, which finish makes up for.
    for (qsizetype end = 1; end <= answer.size(); end += 3) {
        renderer.update(answer.left(end));
        // Every intermediate state reads like a full render of the same text, references aside.
        MarkdownDocument reference;
        styler.render(answer.left(end), &reference, false);
        // Once the text contains the reference label, the intermediate states are no longer
        // compared; from there on just the finished document counts.
        if (!answer.left(end).contains(QStringLiteral("[d]"))) {

            ASSERT_EQ(streamed.toHtml().toStdString(), reference.toHtml().toStdString()) << "at " << end;
        }
    }
    renderer.finish(answer);
    EXPECT_EQ(streamed.toHtml(), full.toHtml());
    // A different text (a regenerated answer) starts over.
    renderer.update(QStringLiteral("Other"));
    // The new text does not start with what was shown before, so nothing of the old answer may
    // remain.
    EXPECT_EQ(streamed.toPlainText(), QStringLiteral("Other"));
}

// Streamed in small pieces, every shape shows at each step exactly what a full render of the same text
// shows: no line break, bullet or block the answer so far does not have.
TEST(ChatMarkdown, EveryStreamedStateEqualsTheRenderOfItsText) {
    // The code lines contain backticks and asterisks that must stay literal, and the text ends
    // inside an open ~~~ fence, as a half-received answer would.
    QString longCode = QStringLiteral("Here:\n\n```python\n");
    for (int i = 0; i < 40; ++i)
        longCode += QStringLiteral("    total += row[%1]  # `x` *y*\n").arg(i);
    longCode += QStringLiteral("\n```\nafter the code\n\n    indented\n    code\n\n~~~\nopen at the end\n");
    // Thirty items take the numbers from one digit to two while the list is still growing.
    QString longList;
    for (int i = 1; i <= 30; ++i)
        longList += QStringLiteral("%1. item **%1**\n").arg(i);
    // Many of these shapes change meaning as they grow. “1.” may start a list item until the x
    // follows, and “===” turns the line above it, already shown as a paragraph, into a heading.
    // Two backticks do not close a fence of three. With \r\n endings a step can fall between the
    // two characters.
    const QString cases[] = {
        QStringLiteral("- a\n1.x"),
        QStringLiteral("para\n- b\n# c\nd\n===\n"),
        longCode,
        longList + QStringLiteral(
                       "   continued lazily\n31. last\n\n- other list\n- * nested\n  ```\n  code in an item\n  ```\n"),
        QStringLiteral("- tight\n- still\n\n- now loose\n- item\n\n  second paragraph\n\nafter"),
        QStringLiteral("```\nx\n``\n```\n```\ny\n   ```   \n> quote\n> ```\n> z\n"),
        QStringLiteral("* a\r\n* b\r\n```\r\nc\r\n```\r\n"),
        QStringLiteral("1. Steps:\n   ```py\n   a = 1\n\n      b = 2\n   \n   ```\n2. next\n   ~~~\n   x\n  y\n"
                       "after\n10. ten\n    ```\n    z\n"),
        QStringLiteral("Some *words* and **more words** &amp stuff &amp; end  \nnext <di\nv> `co de`\n\n<div\n"
                       "x</div>\n\nword 1\n2. x\n\nhead\n---"),
        QStringLiteral("> one *two*\n> > two words here\n> > > three deep text\n> > > > four and more words\n"
                       "> > > > > five levels\n> > > > > still five\n\nafter the quotes\n- > in a list\n"
                       "  > > and deeper"),
    };
    const MarkdownStyler styler = makeChatMarkdownStyler();
    for (const QString& answer : cases) {
        // Steps of one visit every prefix; steps of eight make several constructs arrive in one
        // update.
        for (const int step : {1, 8}) {
            MarkdownDocument streamed;
            MarkdownStreamRenderer renderer(&streamed, styler, false);
            // The bound lets the last step reach or pass the end, and left() then returns the
            // whole text. With 10 characters and steps of 8 the ends are 8 and 16.
            for (qsizetype end = step; end < answer.size() + step; end += step) {
                const QString text = answer.left(end);
                renderer.update(text);
                MarkdownDocument reference;
                styler.render(text, &reference, false);
                // The HTML holds formats and tables besides the text, so a wrong style is caught
                // as well. The first difference ends the test, with the prefix that caused it in
                // the message.
                ASSERT_EQ(streamed.toHtml().toStdString(), reference.toHtml().toStdString())
                    << "after " << text.toStdString();
            }
        }
    }
}

// The appearance changing while an answer streams colours what is shown and what follows alike.
TEST(ChatMarkdown, AnAppearanceChangeWhileStreamingColoursWhatFollows) {
    const QString answer = QStringLiteral("- one\n- two words\n\n```\nfirst line\nsecond line\nthird\n");
    const MarkdownStyler styler = makeChatMarkdownStyler();
    MarkdownDocument streamed;
    MarkdownStreamRenderer renderer(&streamed, styler, false);
    for (qsizetype end = 4; end < answer.size() + 4; end += 4) {
        renderer.update(answer.left(end));
        // The answer has 52 characters, so steps of four hit both 40 and the end exactly. At 40
        // the text stops after “second”, inside the open code block: its first lines are
        // recoloured and the rest arrives dark. Changing the answer or the step can move or skip
        // this moment.
        if (end == 40)
            renderer.setDark(true);
    }
    MarkdownDocument reference;
    styler.render(answer, &reference, true);
    EXPECT_EQ(streamed.toHtml().toStdString(), reference.toHtml().toStdString());
}

// Quotes nested deeply render and lay out in time that grows linearly with the depth: past a few levels
// they step in instead of nesting one more table, so the tables never nest deeper than that. (The time
// itself is the long answers bench's: nested 60 deep, against one render of the finished answer.)
TEST(ChatMarkdown, DeeplyNestedQuotesNestNoDeeperThanTheQuoteTables) {
    const MarkdownStyler styler = makeChatMarkdownStyler();
    // Every line carries the full run of > marks, so the paragraph, the code block and the closing
    // text all sit at the same depth.
    const auto nested = [](int depth) -> QString {
        const QString marks(depth, QLatin1Char('>'));
        return marks + QStringLiteral(" quoted text\n") + marks + QStringLiteral(" ```\n") + marks +
               QStringLiteral(" int x = 1;\n") + marks + QStringLiteral(" ```\n") + marks + QStringLiteral(" end");
    };
    // Counts the tables on the deepest path through the frames. Plain frames, such as the root,
    // add nothing. The lambda receives itself as an argument because it cannot name itself inside
    // its own body.
    const auto tableDepth = [](QTextFrame* frame, const auto& self) -> int {
        int deepest = 0;
        for (QTextFrame* child : frame->childFrames())
            deepest = std::max(deepest, self(child, self));
        return deepest + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
    };
    for (const int depth : {2, 4, 8, 16, 24, 32, 64}) {
        MarkdownDocument document;
        styler.render(nested(depth), &document, false);
        // A width makes the document lay itself out, so the height below comes from a real layout
        // of the nested quotes.
        document.setTextWidth(600);
        EXPECT_GT(document.size().height(), 0) << depth;
        EXPECT_TRUE(document.toPlainText().contains(QStringLiteral("int x = 1;"))) << depth;
        // The extra one is the table of the code block inside the innermost quote.
        EXPECT_LE(tableDepth(document.rootFrame(), tableDepth), styler.style().quoteTableDepth + 1) << depth;
    }
}

// However deep an answer nests its quotes, the deepest text stays in the column with room to be read.
TEST(ChatMarkdown, DeepQuotesKeepTheirTextInTheColumn) {
    const MarkdownStyler styler = makeChatMarkdownStyler();
    constexpr qreal column = 600;
    for (const int depth : {12, 60, 200}) {
        // The quotes open one level per line, so each level has text of its own, unlike a quote
        // that starts at full depth.
        QString answer;
        for (int level = 1; level <= depth; ++level)
            answer += QString(level, QLatin1Char('>')) + QStringLiteral(" level %1\n").arg(level);
        answer += QString(depth, QLatin1Char('>')) + QStringLiteral(" Deepest words here");
        MarkdownDocument document;
        styler.render(answer, &document, false);
        document.setTextWidth(column);
        const QTextBlock block = document.find(QStringLiteral("Deepest words here")).block();
        ASSERT_TRUE(block.isValid()) << depth;
        const QRectF box = document.documentLayout()->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineAt(0);
        ASSERT_TRUE(line.isValid()) << depth;
        // The block's rectangle is in document coordinates and the line's x is relative to the
        // block, so the sum is the distance from the left edge of the column. It may use up at
        // most 200 of the 600.
        const qreal left = box.left() + line.x();
        // A block's length counts its closing paragraph separator, which the line does not
        // contain, hence the one subtracted below.
        EXPECT_LE(left, column / 3) << "depth " << depth << ": the deepest text starts at " << left;
        // The whole sentence fits on its first line, inside the column.
        EXPECT_EQ(line.textLength(), block.length() - 1) << depth;
        EXPECT_LE(left + line.naturalTextWidth(), column) << depth;
    }
}

TEST(ChatStatusText, ErrorIsRedProgressIsSecondary) {
    QTextDocument document;
    // The flag given when the text is made selects the error colour; the one given to renderInto
    // selects the dark appearance.
    makeChatStatusText(QStringLiteral("Thinking…"), false).renderInto(&document, false);
    EXPECT_EQ(formatAt(document, "Thinking").foreground().color(),
              Appearance::color(SystemColor::secondaryLabel, false));
    makeChatStatusText(QStringLiteral("Couldn’t continue"), true).renderInto(&document, true);
    EXPECT_EQ(formatAt(document, "continue").foreground().color(), Appearance::color(SystemColor::red, true));
    EXPECT_EQ(makeChatStatusText(QStringLiteral("x"), true).lineSpacing, 3.5);
}

TEST(ChatDateLabel, CalendarDays) {
    // Ten past midnight is chosen so that 23:50 the day before is just 20 minutes ago and must
    // still read “Yesterday”: calendar days decide, not elapsed hours.
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 10));
    // The time is formatted with the system locale here too, so the test holds on machines with
    // 12-hour and 24-hour clocks.
    const QString t = QLocale::system().toString(QTime(23, 50), QLocale::ShortFormat);
    EXPECT_EQ(makeChatDateLabel(QDateTime(QDate(2026, 3, 9), QTime(23, 50)), now), QStringLiteral("Yesterday at ") + t);
    EXPECT_TRUE(makeChatDateLabel(QDateTime(QDate(2026, 3, 10), QTime(0, 5)), now).startsWith("Today at "));
    // For a day that is neither today nor yesterday the wording of the date is left open, and just
    // the time at its end is checked.
    EXPECT_TRUE(makeChatDateLabel(QDateTime(QDate(2026, 3, 12), QTime(9, 0)), now)
                    .endsWith(QStringLiteral(" at ") + QLocale::system().toString(QTime(9, 0), QLocale::ShortFormat)));
    EXPECT_FALSE(makeChatDateLabel(QDateTime(QDate(2026, 3, 12), QTime(9, 0)), now).startsWith("Today"));
}
