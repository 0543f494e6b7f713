#pragma once

#include <QObject>

#include <coroutine>
#include <deque>

// Turns of a line of coroutines, one at a time in the order they asked: `co_await queue.turn()` waits
// until every earlier turn has been ended with `leave()`. A waiting coroutine is resumed as a job of its
// own on the owner's thread, never inside leave(). Main thread.
class SerialQueue : public QObject
{
    Q_OBJECT

public:
    explicit SerialQueue(QObject *parent = nullptr);

    class Turn
    {
    public:
        explicit Turn(SerialQueue &queue)
            : m_queue(queue)
        { }
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept { }

    private:
        SerialQueue &m_queue;
    };

    // Waits for the caller's turn.
    Turn turn() { return Turn(*this); }
    // Ends the current turn and gives the next one to the first in line.
    void leave();
    bool busy() const { return m_busy; }

private:
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};
