#pragma once

#include <QByteArray>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

// The one-shot completion of one waiting request: it receives exactly one reply line or one error
// (later ones are ignored). Awaiting it suspends the request's coroutine; completing it resumes that
// coroutine as a job of its own on the main thread's event loop, never inside the caller of
// complete() or fail(), so the client is never re-entered from its own line handling.
class PendingReply : public std::enable_shared_from_this<PendingReply>
{
public:
    void complete(QByteArray line);
    void fail(std::exception_ptr error);
    bool isDone() const { return m_done; }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<PendingReply> reply)
            : m_reply(std::move(reply))
        { }
        ~Awaiter();
        Awaiter(Awaiter &&) = default;
        Awaiter &operator=(Awaiter &&) = default;

        bool await_ready() const noexcept { return m_reply->m_done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { m_reply->m_waiter = waiter; }
        // The reply line, or the error rethrown.
        QByteArray await_resume();

    private:
        std::shared_ptr<PendingReply> m_reply;
    };

private:
    void finish();
    void resumeWaiter();

    bool m_done = false;
    std::optional<QByteArray> m_line;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};
