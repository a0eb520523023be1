/*
 * Checks the library rules that can be worked out from plain arguments: grid sizes, which clicks
 * and keys act, the wording of costs, counts and titles, and the cut-off times for clearing. No
 * window is shown and no stored history is read; each test passes values in and compares what
 * comes back. Many inputs sit on both sides of a limit, such as 560 and 561 characters. The
 * default locale is process-wide state, so the test that changes it also sets it back.
 */
#include "library/HistoryClearRange.h"
#include "library/HistoryGridLayout.h"
#include "library/HistoryGridView.h"
#include "library/HistoryLibraryText.h"

#include <gtest/gtest.h>

using namespace HistoryLibraryText;

TEST(HistoryGridLayoutTest, ColumnsAndCardSizeFollowTheWidth) {
    struct Case {
        int width;
        bool snippet;
        int columns;
        QSize card;
    };
    // None of the positive widths below gives seven columns of 11 by 13, so getting them for
    // widths 0 and -5 shows that the previous metrics came back unchanged.
    const HistoryGridMetrics previous{7, QSize(11, 13)};
    for (const Case& c :
         {Case{800, false, 3, {243, 196}}, Case{800, true, 3, {243, 230}}, Case{413, false, 1, {372, 277}},
          Case{414, false, 2, {179, 156}}, Case{960, false, 4, {219, 181}}, Case{200, false, 1, {179, 156}},
          Case{0, false, 7, {11, 13}}, Case{-5, true, 7, {11, 13}}}) {
        // One pixel decides the column count: 413 gives one card 372 wide, 414 gives two of 179.
        // At 200 the card is still 179 wide. A snippet leaves the width at 800 alone and adds 34
        // to the height, from 196 to 230.
        const HistoryGridMetrics m = HistoryGridLayout::metrics(c.width, c.snippet, previous);
        EXPECT_EQ(m.columns, c.columns) << c.width;
        EXPECT_EQ(m.cardSize, c.card) << c.width << " snippet " << c.snippet;
    }
}

TEST(HistoryGridViewTest, WhichClicksAndKeysOpenOrDelete) {
    EXPECT_TRUE(HistoryGridView::clickOpens(Qt::NoModifier));
    // Alt still lets a click open the card, while Control, Shift and Meta each stop it.
    EXPECT_TRUE(HistoryGridView::clickOpens(Qt::AltModifier));
    EXPECT_FALSE(HistoryGridView::clickOpens(Qt::ControlModifier));
    EXPECT_FALSE(HistoryGridView::clickOpens(Qt::ShiftModifier));
    EXPECT_FALSE(HistoryGridView::clickOpens(Qt::MetaModifier));
    using K = HistoryGridView::KeyCommand;
    EXPECT_EQ(HistoryGridView::keyCommand(Qt::Key_Return), K::open);
    EXPECT_EQ(HistoryGridView::keyCommand(Qt::Key_Enter), K::open);
    EXPECT_EQ(HistoryGridView::keyCommand(Qt::Key_Delete), K::remove);
    EXPECT_EQ(HistoryGridView::keyCommand(Qt::Key_Backspace), K::remove);
    EXPECT_EQ(HistoryGridView::keyCommand(Qt::Key_Down), K::none);
}

TEST(HistoryLibraryTextTest, CostsKeepTheirPrecision) {
    // Smaller costs get more decimals: six for 0.00005, four for 0.005, two from 0.01 up. 0.00999
    // rounds to 0.0100 yet keeps four, so the unrounded cost picks the format. Zero has no
    // decimals, and thousands are not grouped.
    const QList<std::pair<double, QString>> cases = {
        {0, "$0"},       {0.00005, "$0.000050"}, {0.005, "$0.0050"},  {0.00999, "$0.0100"},
        {0.01, "$0.01"}, {12.5, "$12.50"},       {1234.5, "$1234.50"}};
    for (const auto& [cost, text] : cases)
        EXPECT_EQ(formatCost(cost), text) << cost;
}

TEST(HistoryLibraryTextTest, UsageBadgeAndTokenLine) {
    // The fields are filled by position: input tokens, output tokens, cost, credits. An empty
    // optional means the value was not reported, which is not the same as a reported 0.
    const AIUsage credits1{std::nullopt, std::nullopt, std::nullopt, 1};
    const AIUsage credits0{std::nullopt, std::nullopt, std::nullopt, 0};
    const AIUsage costAndCredits{std::nullopt, std::nullopt, 0.5, 2};
    const AIUsage cost{std::nullopt, std::nullopt, 0.02, std::nullopt};
    EXPECT_EQ(usageBadgeText({credits1}, "openai"), "1 credit");
    EXPECT_EQ(usageBadgeText({credits0}, "openai"), "0 credits");
    EXPECT_EQ(usageBadgeText({costAndCredits}, "openai"), "$0.50 · 2 credits");
    // With no usage at all, the provider decides the wording. A reported cost wins over that, so
    // ollama with 0.02 shows the amount and not "Free".
    EXPECT_EQ(usageBadgeText({}, "ollama"), "Free · Local");
    EXPECT_EQ(usageBadgeText({}, "openrouter"), "Not reported");
    EXPECT_EQ(usageBadgeText({cost}, "ollama"), "$0.02");

    // Digits are grouped by the default locale, so 1200 reads "1,200" here but could read
    // otherwise under the system's locale. It is fixed for these checks and then put back for the
    // tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(tokenSummary({AIUsage{950, std::nullopt, std::nullopt, std::nullopt}}), "950 input · 0 output tokens");
    EXPECT_EQ(tokenSummary({AIUsage{1200, 34000, std::nullopt, std::nullopt}}), "1,200 input · 34,000 output tokens");
    // Without either token count there is no line at all; with just one, as in the 950 case, the
    // other is written as 0.
    EXPECT_EQ(tokenSummary({costAndCredits}), std::nullopt);
    QLocale::setDefault(QLocale::system());
}

TEST(HistoryLibraryTextTest, CollapsingCutsBeforeTheLastSpace) {
    EXPECT_EQ(collapsed(QString(240, 'a'), 240), QString(240, 'a'));
    // With no space to cut at, the text is cut at the limit itself: 240 letters stay and the
    // ellipsis comes on top of them.
    EXPECT_EQ(collapsed(QString(241, 'a'), 240), QString(240, 'a') + QChar(0x2026));
    QString spaced(241, 'b');
    // Index 199 holds the one space, so the cut keeps the 199 letters before it and drops the
    // space as well as the rest.
    spaced[199] = ' ';
    EXPECT_EQ(collapsed(spaced, 240), QString(199, 'b') + QChar(0x2026));
}

TEST(HistoryLibraryTextTest, RecognisedTextTruncation) {
    EXPECT_TRUE(isTruncatable(QStringList(9, "short").join('\n'), 8));
    EXPECT_FALSE(isTruncatable(QStringList(8, "short").join('\n'), 8));
    // A single long line can be too much as well: for 8 lines the limit is 560 characters, which
    // is 70 a line.
    EXPECT_TRUE(isTruncatable(QString(561, 'x'), 8));
    EXPECT_FALSE(isTruncatable(QString(560, 'x'), 8));
    // The line count is within the limit here, but the 7 newlines count as characters and lift 560
    // to 567.
    EXPECT_TRUE(isTruncatable(QStringList(8, QString(70, 'y')).join('\n'), 8)); // 567 characters
}

TEST(HistoryLibraryTextTest, ModeTitlesProvidersAndRetention) {
    const QList<std::pair<QString, QString>> modes = {
        {"chat", "AI Chat"}, {"copy", "Copied"},  {"save", "Saved"},           {"upload", "Shared"},
        {"edit", "Edited"},  {"ai", "AI Action"}, {"quick note", "Quick Note"}};
    for (const auto& [raw, title] : modes)
        EXPECT_EQ(modeTitle(raw), title);
    EXPECT_EQ(providerName("ollama"), "Ollama (Local)");
    EXPECT_EQ(providerName("glintframe"), "Glintframe Cloud");
    EXPECT_EQ(providerName("mistral"), "Mistral");
    EXPECT_EQ(retentionNote(HistoryRetention::thirtyDays),
              "Cached screenshots are kept for 30 days. Exported files are not affected.");
    EXPECT_EQ(retentionNote(HistoryRetention::oneDay),
              "Cached screenshots are kept for 1 day. Exported files are not affected.");
    EXPECT_EQ(retentionNote(HistoryRetention::forever),
              "Cached screenshots are kept until you delete them. Exported files are not affected.");
}

TEST(HistoryLibraryTextTest, CountText) {
    EXPECT_EQ(countText(0, 0, false, false, 0), "0 screenshots");
    EXPECT_EQ(countText(1, 1, false, false, 0), "1 screenshot");
    // The 3 still to be indexed go unmentioned while both flags are false. Either flag alone
    // changes the wording to "3 of 120", and the indexing note needs a count above 0.
    EXPECT_EQ(countText(2, 2, false, false, 3), "2 screenshots");
    EXPECT_EQ(countText(0, 5, true, false, 0), "0 of 5");
    EXPECT_EQ(countText(3, 120, false, true, 5), "3 of 120 · Indexing 5…");
    EXPECT_EQ(countText(7, 120, false, true, 0), "7 of 120");
}

TEST(HistoryClearRangeTest, CutoffsWithInjectedNowAndZone) {
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 12), QTime(10, 20), berlin);
    using R = HistoryClearRange;
    EXPECT_EQ(HistoryClearRanges::cutoff(R::lastHour, now, berlin),
              QDateTime(QDate(2026, 3, 12), QTime(9, 20), berlin));
    EXPECT_EQ(HistoryClearRanges::cutoff(R::today, now, berlin), QDateTime(QDate(2026, 3, 12), QTime(0, 0), berlin));
    EXPECT_EQ(HistoryClearRanges::cutoff(R::todayAndYesterday, now, berlin),
              QDateTime(QDate(2026, 3, 11), QTime(0, 0), berlin));
    EXPECT_EQ(HistoryClearRanges::cutoff(R::all, now, berlin), std::nullopt);
    // The week across the change to summer time is still exactly 604800 seconds.
    const QDateTime afterChange(QDate(2026, 4, 1), QTime(12, 0), berlin);
    EXPECT_EQ(HistoryClearRanges::cutoff(R::lastSevenDays, afterChange, berlin)->secsTo(afterChange), 604800);
    // Clocks in Berlin went forward an hour on 29 March 2026, so going back 604800 seconds from
    // 12:00 on 1 April lands at 11:00 on 25 March. Counting calendar days would give 12:00.
    EXPECT_EQ(HistoryClearRanges::cutoff(R::lastSevenDays, afterChange, berlin)->toTimeZone(berlin).time(),
              QTime(11, 0));
    EXPECT_EQ(HistoryClearRanges::fromRawValue("lastSevenDays"), R::lastSevenDays);
    EXPECT_EQ(HistoryClearRanges::fromRawValue("week"), std::nullopt);

    // Counted ids: the cut-off itself is inside the range.
    auto summary = [](const QString& id, const QDateTime& at) {
        HistorySessionSummary s;
        s.session.id = id;
        s.session.createdAt = at;
        return s;
    };
    const QList<HistorySessionSummary> summaries = {summary("exact", now.addSecs(-3600)),
                                                    summary("inside", now.addSecs(-60)),
                                                    summary("before", now.addSecs(-3601))};
    // The cut-off is 09:20:00. "exact" lies right on it and counts, "before" is one second older
    // and does not. The ids keep the order of the summaries.
    EXPECT_EQ(HistoryClearRanges::sessionIDs(R::lastHour, summaries, now, berlin), (QStringList{"exact", "inside"}));
    EXPECT_EQ(HistoryClearRanges::sessionIDs(R::all, summaries, now, berlin).size(), 3);
    EXPECT_EQ(HistoryClearRanges::confirmTitle(1), "Clear 1 Screenshot");
    EXPECT_EQ(HistoryClearRanges::confirmTitle(0), "Clear 0 Screenshots");
    EXPECT_EQ(HistoryClearRanges::confirmTitle(3), "Clear 3 Screenshots");
}
