#include "ClickMonitor.h"
#include "MultiFileDragClaim.h"
#include "Orvane/engine/Trace.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>

ClickMonitor::ClickMonitor(std::function<qsizetype()> pickedCount,
                           std::function<void()> clearPicked,
                           QObject *parent)
    : QObject(parent)
    , m_pickedCount(std::move(pickedCount))
    , m_clearPicked(std::move(clearPicked))
{ }

ClickMonitor::~ClickMonitor()
{
    remove();
}

void ClickMonitor::install()
{
    if (m_installed || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void ClickMonitor::remove()
{
    if (!m_installed)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
}

bool ClickMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !m_checkPending) {
        Trace::log(QStringLiteral("monitor: saw a click"));
        m_checkPending = true;
        QTimer::singleShot(0, this, &ClickMonitor::check);
    }
    return QObject::eventFilter(watched, event);
}

void ClickMonitor::check()
{
    m_checkPending = false;
    const bool unclaimed = MultiFileDragClaim::unclaimed();
    const qsizetype picked = m_pickedCount ? m_pickedCount() : 0;
    Trace::log(QStringLiteral("monitor: deferred check unclaimed=%1 picked=%2")
                   .arg(unclaimed ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(picked));
    if (unclaimed && picked > 0) {
        Trace::log(QStringLiteral("monitor: CLEARING the picked files"));
        if (m_clearPicked)
            m_clearPicked();
    }
}
