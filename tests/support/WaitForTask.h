#pragma once

#include <exception>
#include <optional>
#include <qcorotask.h>

// Runs a task to its end in a test and gives its result, or rethrows what it threw. QCoro::waitFor
// alone keeps a thrown exception inside its own helper coroutine and never leaves its event loop, so
// a failing task would hang the test instead of failing it.
namespace WaitForTask {
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

struct VoidOutcome {
    std::exception_ptr error;
};

inline QCoro::Task<VoidOutcome> settle(QCoro::Task<> task) {
    VoidOutcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}
} // namespace WaitForTask

template <typename T> T waitForTask(QCoro::Task<T> task) {
    WaitForTask::Outcome<T> outcome = QCoro::waitFor(WaitForTask::settle(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

inline void waitForTask(QCoro::Task<> task) {
    const WaitForTask::VoidOutcome outcome = QCoro::waitFor(WaitForTask::settle(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}
