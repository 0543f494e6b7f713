/*
 * Settles a reply once, through complete() or fail(), and resumes the coroutine that Awaiter
 * suspended. It does this by a queued call on the application object, or directly when no
 * application exists. An awaiter's destructor clears the stored handle, so a queued resume that
 * runs later finds nothing to resume.
 */
#include "PendingReply.h"

#include <QCoreApplication>
#include <QMetaObject>

void PendingReply::complete(QByteArray line)
{
    if (m_done)
        return;
    m_line = std::move(line);
    finish();
}

void PendingReply::fail(std::exception_ptr error)
{
    if (m_done)
        return;
    m_error = std::move(error);
    finish();
}

void PendingReply::finish()
{
    m_done = true;
    if (!m_waiter)
        return;
    // The captured shared pointer keeps the reply alive until the queued job runs.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [self = shared_from_this()] { self->resumeWaiter(); }, Qt::QueuedConnection);
    } else {
        resumeWaiter();
    }
}

void PendingReply::resumeWaiter()
{
    // The waiter is cleared when its coroutine frame goes away (the awaiter's destructor).
    if (auto waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

PendingReply::Awaiter::~Awaiter()
{
    if (m_reply)
        m_reply->m_waiter = {};
}

QByteArray PendingReply::Awaiter::await_resume()
{
    if (m_reply->m_error)
        std::rethrow_exception(m_reply->m_error);
    return *m_reply->m_line;
}
