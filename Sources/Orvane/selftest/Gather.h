#pragma once

#include <QList>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

// The battery's "task group": children that are already running (QCoro tasks start at once) are awaited
// together, and their results come back in the order in which the children finished. Children must not
// throw; each turns its own failure into a result.
namespace Gather {

namespace detail {

template<typename T>
QCoro::Task<> collect(QCoro::Task<T> child, std::shared_ptr<QList<T>> finished)
{
    finished->append(co_await child);
}

} // namespace detail

template<typename T>
QCoro::Task<QList<T>> asFinished(std::vector<QCoro::Task<T>> children)
{
    auto finished = std::make_shared<QList<T>>();
    std::vector<QCoro::Task<>> watchers;
    watchers.reserve(children.size());
    for (auto &child : children)
        watchers.push_back(detail::collect(std::move(child), finished));
    for (auto &watcher : watchers)
        co_await watcher;
    co_return *finished;
}

// Waits for every child; they give nothing back.
inline QCoro::Task<> all(std::vector<QCoro::Task<>> children)
{
    for (auto &child : children)
        co_await child;
}

} // namespace Gather
