/*
 * Hands out turns one coroutine at a time. A Turn claims the queue at once when it is free, and
 * otherwise parks its coroutine in m_waiting. leave() either frees the queue or posts the first
 * waiter's resumption, and m_busy stays set in between.
 */
#include "SerialQueue.h"

#include <QMetaObject>

SerialQueue::SerialQueue(QObject *parent)
    : QObject(parent)
{ }

bool SerialQueue::Turn::await_ready() const noexcept
{
    if (m_queue.m_busy)
        return false;
    // The turn is claimed here, before any suspension, so a coroutine that finds the queue free
    // holds the turn without ever being queued.
    m_queue.m_busy = true;
    return true;
}

void SerialQueue::Turn::await_suspend(std::coroutine_handle<> waiter)
{
    m_queue.m_waiting.push_back(waiter);
}

void SerialQueue::leave()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn passes straight on, so that nobody can slip in between.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QMetaObject::invokeMethod(
        this, [next] { next.resume(); }, Qt::QueuedConnection);
}
