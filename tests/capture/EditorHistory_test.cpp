/*
 * Exercises the undo and redo stacks of EditorHistory with strings as states. A push stores the
 * state before a change; undo and redo take the current state, put it on the opposite stack and
 * return the one to show instead.
 */
#include "core/EditorHistory.h"

#include <QString>
#include <gtest/gtest.h>

using History = EditorHistory<QString>;

TEST(EditorHistory, LimitDropsTheOldestStates) {
    History h(100);
    for (int i = 1; i <= 101; ++i)
        h.push(QString::number(i));
    // Of 101 pushes only "1" falls out, leaving "2" to "101".
    ASSERT_EQ(h.undoStates().size(), 100);
    EXPECT_EQ(h.undoStates().first(), "2");
    EXPECT_EQ(h.undoStates().last(), "101");

    // Limits below one are raised to one, so the latest state can still be undone.
    for (int limit : {0, -5}) {
        History small(limit);
        EXPECT_EQ(small.limit(), 1);
        small.push("a");
        small.push("b");
        EXPECT_EQ(small.undoStates(), QList<QString>{"b"});
    }
}

TEST(EditorHistory, UndoAndRedoExchangeTheCurrentState) {
    History h;
    h.push("A");
    h.push("B");
    // Undo leaves A to undo and C to redo; redo then puts B back and returns C.
    EXPECT_EQ(h.undo("C"), "B");
    EXPECT_EQ(h.redoStates(), QList<QString>{"C"});
    EXPECT_EQ(h.redo("B"), "C");
    EXPECT_EQ(h.undoStates(), (QList<QString>{"A", "B"}));
    EXPECT_FALSE(h.canRedo());
}

TEST(EditorHistory, PushClearsTheRedoPath) {
    History h;
    h.push("A");
    ASSERT_TRUE(h.undo("B"));
    EXPECT_TRUE(h.canRedo());
    h.push("C");
    EXPECT_FALSE(h.canRedo());
}

TEST(EditorHistory, LimitTwoWalkthrough) {
    History h(2);
    h.push("A");
    h.push("B");
    h.push("C");
    EXPECT_EQ(h.undoStates(), (QList<QString>{"B", "C"}));
    EXPECT_EQ(h.undo("D"), "C");
    EXPECT_EQ(h.undo("C"), "B");
    // The most recently undone state is last, so redo would return C before D.
    EXPECT_EQ(h.redoStates(), (QList<QString>{"D", "C"}));
    // With nothing left to undo, the passed state is not stored either, and the redo stack stays
    // as it was.
    EXPECT_EQ(h.undo("B"), std::nullopt);
    EXPECT_EQ(h.redoStates(), (QList<QString>{"D", "C"}));
}

TEST(EditorHistory, PushIfChangedAndReset) {
    History h;
    h.push("A");
    ASSERT_TRUE(h.undo("B"));
    // Equal states push nothing and so keep the redo path; with a difference, the old state X is
    // stored.
    EXPECT_FALSE(h.pushIfChanged("X", "X"));
    EXPECT_TRUE(h.canRedo());
    EXPECT_TRUE(h.pushIfChanged("X", "Y"));
    EXPECT_EQ(h.undoStates().last(), "X");
    h.reset();
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.canRedo());
    EXPECT_EQ(h.limit(), 100);
}
