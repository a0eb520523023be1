#pragma once

#include <QList>
#include <algorithm>
#include <optional>

// The bounded undo/redo stack of whole snapshots. Before a change the owner pushes the state it is
// leaving; undo and redo swap the owner's current state with a stored one. Both stacks are oldest
// first. After a push undoStates holds at most limit states and redoStates is empty.
template <typename State> class EditorHistory {
public:
    explicit EditorHistory(int limit = 100) : limit_(std::max(1, limit)) {}

    bool canUndo() const { return !undoStates_.isEmpty(); }
    bool canRedo() const { return !redoStates_.isEmpty(); }
    int limit() const { return limit_; }
    const QList<State>& undoStates() const { return undoStates_; }
    const QList<State>& redoStates() const { return redoStates_; }

    void push(const State& state) {
        undoStates_.append(state);
        if (undoStates_.size() > limit_)
            undoStates_.remove(0, undoStates_.size() - limit_);
        redoStates_.clear();
    }

    bool pushIfChanged(const State& previous, const State& current) {
        if (previous == current)
            return false;
        push(previous);
        return true;
    }

    std::optional<State> undo(const State& current) {
        if (undoStates_.isEmpty())
            return std::nullopt;
        State restored = undoStates_.takeLast();
        redoStates_.append(current);
        return restored;
    }

    std::optional<State> redo(const State& current) {
        if (redoStates_.isEmpty())
            return std::nullopt;
        State restored = redoStates_.takeLast();
        undoStates_.append(current);
        return restored;
    }

    void reset() {
        undoStates_ = QList<State>();
        redoStates_ = QList<State>();
    }

    bool operator==(const EditorHistory& other) const {
        return undoStates_ == other.undoStates_ && limit_ == other.limit_ && redoStates_ == other.redoStates_;
    }

private:
    QList<State> undoStates_;
    QList<State> redoStates_;
    int limit_;
};
