#include "ClickMonitor.h"
#include "MultiFileDragClaim.h"
#include "Orvane/engine/Trace.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QRect>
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
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return QObject::eventFilter(watched, event);
    if (!m_checkPending) {
        Trace::log(QStringLiteral("monitor: saw a click"));
        m_checkPending = true;
        m_inMenu = false;
        QTimer::singleShot(0, this, &ClickMonitor::check);
    }
    // One of the press's deliveries reaches the widget under the pointer.
    if (inMenu(watched, static_cast<QMouseEvent *>(event)->position().toPoint()))
        m_inMenu = true;
    return QObject::eventFilter(watched, event);
}

bool ClickMonitor::inMenu(const QObject *watched, const QPoint &position)
{
    // Read by class name: the monitor lives below the widget layer. A menu bar takes every press on it;
    // an open menu also receives the press that closes it from outside, which is no click in it.
    if (watched->inherits("QMenuBar"))
        return true;
    if (!watched->inherits("QMenu"))
        return false;
    return QRect(QPoint(0, 0), watched->property("size").toSize()).contains(position);
}

void ClickMonitor::check()
{
    m_checkPending = false;
    const bool unclaimed = MultiFileDragClaim::unclaimed();
    const qsizetype picked = m_pickedCount ? m_pickedCount() : 0;
    Trace::log(QStringLiteral("monitor: deferred check unclaimed=%1 picked=%2")
                   .arg(unclaimed ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(picked));
    // Choosing from the menus (Convert > Play Converted File) acts on the picks, which must stay.
    if (unclaimed && picked > 0 && !m_inMenu) {
        Trace::log(QStringLiteral("monitor: CLEARING the picked files"));
        if (m_clearPicked)
            m_clearPicked();
    }
}
