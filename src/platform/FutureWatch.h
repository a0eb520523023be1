#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <type_traits>
#include <utility>

// Runs handler(result) on context's thread once future has finished; never when context is gone first
// or the future was cancelled. Used instead of QFuture::then(context, …): on Qt 6.4 a continuation
// attached while its future finishes on another thread can run twice, and the second run crashes.
template <typename T, typename Handler> void whenFinished(QFuture<T> future, QObject* context, Handler&& handler) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, handler = std::forward<Handler>(handler)]() mutable {
                         watcher->deleteLater();
                         if (watcher->isCanceled())
                             return;
                         if constexpr (std::is_void_v<T>)
                             handler();
                         else
                             handler(watcher->result());
                     });
    watcher->setFuture(std::move(future));
}
