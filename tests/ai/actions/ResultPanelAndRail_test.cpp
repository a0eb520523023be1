/*
 * Exercises the card that shows an answer, the rail of action buttons and the line breaking behind
 * the card's text. Panel tests push text through update() or showError() and then read the status
 * line, the buttons and the callbacks. Rail tests fill the public fields and call
 * rebuildButtons(), which turns them into widgets. The layout test compares the lines with those
 * of a single QTextLayout, and the last tests cover very long answers and errors in a visible
 * card.
 */
#include "ai/actions/AIActionRailView.h"
#include "ai/actions/ResultPanelController.h"
#include "ai/actions/ResultTextLayout.h"
#include "support/Eventually.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

TEST(ResultPanel, StatusTable) {
    struct Case {
        QString text;
        bool done;
        QString status;
    };
    // Words are runs between white space, and characters are counted as a reader sees them, not as
    // UTF-16 units: the joined family, a space and "ok" make 4. Blank text still has counts,
    // whereas empty text shows the state alone.
    const QList<Case> cases{
        {QStringLiteral("Hello world"), true, QStringLiteral("Ready · 2 words · 11 chars")},
        {QStringLiteral("Hello"), false, QStringLiteral("Streaming… · 1 word · 5 chars")},
        {QStringLiteral("   "), true, QStringLiteral("Ready · 0 words · 3 chars")},
        {QString(), true, QStringLiteral("Ready")},
        {QString(), false, QStringLiteral("Streaming…")},
        {QStringLiteral("\nHello \t\n world"), true, QStringLiteral("Ready · 2 words · 15 chars")},
        // A family emoji joined by ZWJs is one character; CR LF is one character.
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 ok"), true,
         QStringLiteral("Ready · 2 words · 4 chars")},
        {QStringLiteral("a\r\nb"), true, QStringLiteral("Ready · 2 words · 3 chars")},
        // A no-break space separates words like any white space.
        {QStringLiteral("a\u00A0b"), true, QStringLiteral("Ready · 2 words · 3 chars")},
    };
    for (const Case& c : cases) {
        ResultPanelController panel("Explain", "m", "sparkles", {}, {}, {});
        panel.update(c.text, c.done);
        EXPECT_EQ(panel.statusLine(), c.status) << c.text.toStdString();
        // The static function must agree with the panel's own line, which for texts this short is
        // ready right after update().
        EXPECT_EQ(ResultPanelController::statusText(c.text, c.done), c.status);
    }
}

TEST(ResultPanel, CopyTakesTheSelectionAndEveryButtonDismisses) {
    QStringList copied, inserted;
    int dismissed = 0;
    ResultPanelController panel(
        "Explain", "m", "no.such.symbol", [&](const QString& t) { inserted << t; },
        [&](const QString& t) { copied << t; }, {});
    panel.onDismiss = [&] { ++dismissed; };
    panel.update(QStringLiteral("Hello world"), true);
    // The last callback is empty, so the card offers no button to continue.
    EXPECT_FALSE(panel.contentView()->findChild<QPushButton*>("result-continue"));

    // The arguments are start and end offsets: 6 to 11 in "Hello world" is "world".
    panel.textView()->setSelection(6, 11);
    // Ctrl+C in the text goes through the panel.
    QTest::keyClick(panel.textView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied, QStringList{"world"});
    EXPECT_EQ(dismissed, 1);
    // Equal offsets make the selection empty, and Copy then takes the whole answer.
    panel.textView()->setSelection(11, 11);
    panel.contentView()->findChild<QPushButton*>("result-copy")->click();
    EXPECT_EQ(copied.last(), QStringLiteral("Hello world"));
    QTest::keyClick(panel.textView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(inserted, QStringList{"Hello world"});
    QTest::keyClick(panel.textView(), Qt::Key_Escape);
    // Ctrl+C, the copy button, Ctrl+Return and Escape have each dismissed the panel once.
    EXPECT_EQ(dismissed, 4);

    // An error without answer: the message is copied, but never inserted.
    ResultPanelController failed("Explain", "m", "sparkles", [&](const QString& t) { inserted << t; }, {}, {});
    failed.update(QString(), true);
    failed.showError(QStringLiteral("Network lost"));
    EXPECT_EQ(failed.text(), QStringLiteral("Network lost"));
    EXPECT_EQ(failed.statusLine(), QStringLiteral("Error: Network lost"));
    EXPECT_FALSE(failed.contentView()->findChild<QPushButton*>("result-insert")->isEnabled());
    // Called directly to get past the disabled button: the method itself must refuse. The list is
    // shared with the first panel, so its size stays at the one insertion made there.
    failed.insertTapped();
    EXPECT_EQ(inserted.size(), 1);
}

TEST(AIActionRail, PreferredSizesAndRows) {
    struct Case {
        int actions;
        QSizeF full, compact;
        int rows;
    };
    // The rows are at most nine actions plus the chat button; without actions a manage button
    // takes their place, hence 2 rows for both 0 and 1. Each row adds 32 to the height: 48 + 2 ×
    // 32 = 112 and 48 + 10 × 32 = 368 in full, 22 + 2 × 32 = 86 and 22 + 10 × 32 = 342 when
    // compact.
    const Case cases[] = {{0, {196, 112}, {44, 86}, 2}, {1, {196, 112}, {44, 86}, 2}, {12, {196, 368}, {44, 342}, 10}};
    for (const Case& c : cases) {
        AIActionRailView rail(true);
        for (int i = 0; i < c.actions; ++i)
            rail.actions << AIAction{QStringLiteral("id%1").arg(i), QStringLiteral("Action %1").arg(i)};
        // The list was filled directly, so the buttons have to be rebuilt before sizes and rows
        // are read.
        rail.rebuildButtons();
        EXPECT_EQ(rail.preferredSize(false), c.full) << c.actions;
        EXPECT_EQ(rail.preferredSize(true), c.compact) << c.actions;
        EXPECT_EQ(rail.rowButtons().size(), c.rows) << c.actions;
        EXPECT_TRUE(rail.findChild<QAbstractButton*>("ai-chat"));
        EXPECT_EQ(rail.findChild<QAbstractButton*>("ai-manage") != nullptr, c.actions == 0);
        if (c.actions > 0) {
            auto* first = qobject_cast<AIActionRailRowButton*>(rail.findChild<QAbstractButton*>("ai-action-id0"));
            ASSERT_TRUE(first);
            EXPECT_EQ(first->shortcut(), QStringLiteral("1"));
            EXPECT_EQ(first->toolTip(), QStringLiteral("Action 0 (1)"));
        }
        // The tenth action gets no button, even with twelve in the list.
        EXPECT_FALSE(rail.findChild<QAbstractButton*>("ai-action-id9"));
    }
}

TEST(AIActionRail, TabAndCollapse) {
    AIActionRailView rail(true);
    rail.actions << AIAction{QStringLiteral("a"), QStringLiteral("A")};
    int changes = 0;
    rail.onExpansionChanged = [&] { ++changes; };
    rail.collapseToTab(); // not collapsible: nothing
    EXPECT_EQ(changes, 0);
    rail.isCollapsible = true;
    rail.isExpanded = false;
    // Writing the fields neither changes the widgets nor calls onExpansionChanged; the rebuild
    // brings up the tab, and the count reaches 1 only with the click.
    rail.rebuildButtons();
    auto* tab = rail.findChild<QAbstractButton*>("ai-tab");
    ASSERT_TRUE(tab);
    tab->click();
    EXPECT_TRUE(rail.isExpanded);
    EXPECT_EQ(changes, 1);
    // Looked up after the tab was clicked, because the expanded rail has its own set of buttons.
    auto* collapse = rail.findChild<QAbstractButton*>("ai-collapse");
    ASSERT_TRUE(collapse);
    collapse->click();
    EXPECT_FALSE(rail.isExpanded);
    EXPECT_EQ(changes, 2);
}

namespace {
QString words(qsizetype length) {
    static const QStringList pool{"answer", "a", "layout", "of", "the", "card", "wraps", "between", "words"};
    QString text;
    // 7 and 9 share no factor, so the steps visit all nine words before repeating (indexes 0, 7,
    // 5, 3 and so on). The text is the same on each run, and the final cut may fall inside a word.
    for (int i = 0; text.size() < length; ++i)
        text += pool[(i * 7) % pool.size()] + ' ';
    return text.left(length);
}

// The lines of one paragraph as a single layout of all of it breaks them.
QList<qsizetype> lineStartsAtOnce(const QString& paragraph, const QFont& font, qreal width) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    // Breaks between words where it can and inside a run of letters where it must, so the unbroken
    // cases wrap as well.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends, and the next createLine() continues from there,
        // so it has to be set before the loop moves on.
        line.setLineWidth(width);
        starts << line.textStart();
    }
    layout.endLayout();
    return starts;
}
} // namespace

// An answer is broken a window at a time, so that an unbroken run of millions of letters costs what its
// length costs: the lines read exactly as one layout of the whole paragraph would break them, every line
// fits the column, and together they hold the whole text with only its line breaks left out.
TEST(ResultTextLayout, BreaksLongParagraphsAsOneLayoutWouldAndKeepsEveryCharacter) {
    const QFont font(QStringLiteral("DejaVu Sans"), 13);
    const qreal width = 460;
    struct Case {
        const char* what;
        QString text;
    };
    // The texts cover a run with no place to break, ordinary words, each kind of line break in one
    // text, and characters of two UTF-16 units, where a cut between the halves would spoil the
    // letter.
    const QList<Case> cases{
        {"one unbroken run", QString(6000, QLatin1Char('x'))},
        {"one paragraph of words", words(9000)},
        {"paragraphs, CR LF and an empty last line",
         words(3000) + "\n\n" + words(2500) + "\r\n" + QString(3000, QLatin1Char('q')) + "\r" + "end\n"},
        {"letters beyond the first plane", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(1500)},
    };
    for (const Case& c : cases) {
        const QList<ResultTextLine> lines = ResultTextLayout::lines(c.text, font, width);
        ASSERT_FALSE(lines.isEmpty()) << c.what;
        QString joined;
        qsizetype end = 0;
        QList<qsizetype> paragraphStarts;
        for (const ResultTextLine& line : lines) {
            // Lines come in order and never overlap. The gap between one line's end and the next
            // line's start may hold nothing but CR and LF, which shows that no other character was
            // dropped.
            ASSERT_GE(line.start, end) << c.what;
            const QString between = c.text.mid(end, line.start - end);
            for (QChar ch : between)
                EXPECT_TRUE(ch == u'\n' || ch == u'\r') << c.what << " lost a character at " << end;
            const QString shown = c.text.mid(line.start, line.length);
            // Trailing spaces may hang over the edge of a wrapped line, so they are trimmed before
            // measuring; the extra 1 allows for rounding.
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown.trimmed()), width + 1) << c.what;
            joined += shown;
            end = line.start + line.length;
        }
        EXPECT_EQ(end, c.text.size()) << c.what;
        QString withoutBreaks = c.text;
        withoutBreaks.remove(u'\n').remove(u'\r');
        EXPECT_EQ(joined, withoutBreaks) << c.what;
        // Text ending in a line feed owes an empty last line, as in "end\n"; otherwise the last
        // line must hold something.
        EXPECT_EQ(lines.last().length == 0, c.text.endsWith('\n')) << c.what;

        // The first paragraph's lines start where a layout of all of it starts them.
        qsizetype firstEnd = c.text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
        // With no line break at all, the whole text is the first paragraph.
        if (firstEnd < 0)
            firstEnd = c.text.size();
        QList<qsizetype> starts;
        for (const ResultTextLine& line : lines)
            if (line.start < firstEnd)
                starts << line.start;
        EXPECT_EQ(starts, lineStartsAtOnce(c.text.left(firstEnd), font, width)) << c.what;
    }
}

// A long answer is shown without the panel laying it out at once: the lines come from a worker, the
// counts follow, and Copy takes the whole answer.
TEST(ResultPanel, AnAnswerOfAMillionLettersIsShownCountedAndCopiedWhole) {
    QStringList copied;
    ResultPanelController panel("Explain", "m", "sparkles", {}, [&](const QString& t) { copied << t; }, {});
    panel.onDismiss = [] {};
    panel.contentView()->resize(520, 380);
    panel.contentView()->show();
    const QString answer = QString(1000000, QLatin1Char('w'));
    panel.update(answer, true);
    ResultTextView* view = panel.textView();
    // The lines arrive from the worker through the event loop, so the test has to wait rather than
    // read them right after update().
    GF_TRY_VERIFY_WITH_TIMEOUT(view->isLaidOut(), 60000);
    EXPECT_GT(view->lineCount(), 1000);
    // The count comes separately from the lines and needs its own wait.
    GF_TRY_COMPARE_WITH_TIMEOUT(panel.statusLine(), QStringLiteral("Ready · 1 word · 1000000 chars"), 60000);
    // The end is in view.
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    panel.contentView()->findChild<QPushButton*>("result-copy")->click();
    ASSERT_EQ(copied.size(), 1);
    // Comparing sizes keeps a failure from printing a million letters.
    EXPECT_EQ(copied.first().size(), answer.size());
}

// A long error wraps within the card's width instead of widening it past the screen: Close, Copy and
// Insert stay inside the card.
TEST(ResultPanel, ALongErrorWrapsInsideTheCard) {
    ResultPanelController panel("Explain", "m", "sparkles", {}, {}, {});
    panel.update(QString(), true);
    const QString error =
        QStringLiteral("The provider refused the request because ") + words(290) + QStringLiteral(" (status 400).");
    panel.showError(error);
    QWidget* content = panel.contentView();
    // Checked before resizing, because a widget cannot usefully be smaller than its layout's
    // minimum: a long line that did not wrap would raise this hint above 520.
    EXPECT_LE(content->minimumSizeHint().width(), 520);
    content->resize(520, 380);
    content->show();
    // Forces the pending layout now, so that the button positions read below are final.
    content->layout()->activate();
    for (const char* name : {"result-copy", "result-insert"}) {
        auto* button = content->findChild<QPushButton*>(name);
        ASSERT_TRUE(button) << name;
        // The button's corner is mapped into the card's coordinates, since its own position is
        // relative to its direct parent.
        EXPECT_TRUE(content->rect().contains(QRect(button->mapTo(content, QPoint()), button->size()))) << name;
    }
    auto* status = content->findChild<QLabel*>("result-status");
    ASSERT_TRUE(status);
    EXPECT_LE(status->width(), 520);
    EXPECT_TRUE(status->wordWrap());
}
