/*
 * Feeds byte chunks to a LineSplitter and checks which lines come out, what each feed reports
 * about the cap, and how much stays buffered. The table test runs through splitChunks, which keeps
 * one splitter across a case's chunks so that state carries over.
 */
#include "platform/LineSplitter.h"

#include <QByteArrayList>
#include <gtest/gtest.h>

namespace {

struct Split {
    QByteArrayList lines;
    QList<bool> withinCap; // per chunk
};

Split splitChunks(const QByteArrayList& chunks, qsizetype cap) {
    LineSplitter splitter(cap);
    Split out;
    for (const QByteArray& chunk : chunks)
        out.withinCap.append(splitter.feed(chunk, [&](QByteArrayView line) { out.lines.append(line.toByteArray()); }));
    return out;
}

TEST(LineSplitter, ALineOverTheCapIsDroppedWholeAndSplittingResumesAfterIt) {
    struct Case {
        const char* name;
        QByteArrayList chunks;
        QByteArrayList lines;
        QList<bool> withinCap;
    };
    const std::vector<Case> cases{
        {"lines at the cap pass", {"abcd\nxy\n"}, {"abcd", "xy"}, {true}},
        {"a whole long line in one chunk", {"ok\nabcdef\nnext\n"}, {"ok", "next"}, {false}},
        {"a long line growing over chunks", {"ab", "cde", "fgh", "ij\nnext\n"}, {"next"}, {true, false, true, true}},
        {"the line after a dropped one, split too",
         {"abcdefgh", "ij", "\nne", "xt\n"},
         {"next"},
         {false, true, true, true}},
        {"CR LF endings and empty lines", {"a\r\n\r\nb\n"}, {"a", "", "b"}, {true}},
    };
    for (const Case& c : cases) {
        // With a cap of 4, "ab" then "cde" makes 5 bytes, so the second feed reports false. "fgh"
        // reports true again because the line is already being dropped, and "ij" ends it, leaving
        // "next" at exactly 4.
        const Split split = splitChunks(c.chunks, 4);
        EXPECT_EQ(split.lines, c.lines) << c.name;
        EXPECT_EQ(split.withinCap, c.withinCap) << c.name;
    }
}

TEST(LineSplitter, ADroppedLineLetsItsBytesGo) {
    LineSplitter splitter(1024);
    int lines = 0;
    // The second chunk takes the unfinished line to 2000 bytes, past 1024.
    for (int i = 0; i < 100; ++i)
        splitter.feed(QByteArray(1000, 'x'), [&](QByteArrayView) { ++lines; });
    EXPECT_LE(splitter.pendingSize(), 2048) << "nothing of a line past the cap is kept";
    // "tail" still belongs to the dropped line, so "ok" is the one line counted.
    splitter.feed("tail\nok\n", [&](QByteArrayView) { ++lines; });
    EXPECT_EQ(lines, 1);
}

} // namespace
