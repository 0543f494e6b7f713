/*
 * Refits a newly shown window into its screen's available area while the desktop frames it. The
 * event filter calls fit on show and on every later move or resize. fit measures the real frame as
 * the difference between geometry and frameGeometry. finish removes the filter, stops the deadline
 * and deletes this object. The deadline starts on show and ends the watch when no frame is ever
 * seen.
 */
#include "FrameFit.h"
#include "WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace {

// How long after being shown a window is still being framed by the desktop.
constexpr int framingTimeMs = 3000;
constexpr int maxFits = 3;

} // namespace

FrameFit::FrameFit(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &FrameFit::finish);
    window->installEventFilter(this);
}

bool FrameFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        m_deadline.start(framingTimeMs);
        fit();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (m_window->isVisible())
            fit();
        break;
    default: break;
    }
    return false;
}

void FrameFit::fit()
{
    // A window the desktop maximised or made full-screen is already where it belongs.
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
        finish();
        return;
    }
    const QScreen *screen = m_window->screen();
    if (!screen)
        return;
    const QRect inside = m_window->geometry();
    const QRect outside = m_window->frameGeometry();
    // Each margin is how far the frame reaches past the client area; for example, a title bar 30
    // pixels tall gives a top margin of 30. All margins are zero while the window has no frame
    // yet.
    const QMargins frame(inside.left() - outside.left(),
                         inside.top() - outside.top(),
                         outside.right() - inside.right(),
                         outside.bottom() - inside.bottom());
    const auto refitted = WindowPlacement::refitted(inside, frame, screen->availableGeometry());
    const bool framed = !frame.isNull();
    // finish runs before setGeometry, so the move and resize that setGeometry causes no longer
    // reach this filter. A fit made without a frame keeps watching for the real frame.
    if (refitted && m_fits < maxFits) {
        ++m_fits;
        if (framed)
            finish();
        m_window->setGeometry(*refitted);
        return;
    }
    if (framed)
        finish();
}

void FrameFit::finish()
{
    m_window->removeEventFilter(this);
    m_deadline.stop();
    deleteLater();
}
