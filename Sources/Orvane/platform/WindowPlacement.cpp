/*
 * Computes where windows go. fitted and refitted are pure rectangle arithmetic on a room: the
 * available area less the frame, at least 1 pixel each way. place picks the screen under the
 * pointer, guesses the frame from the style's title-bar height, applies fitted, and then attaches
 * a FrameFit to the window.
 */
#include "WindowPlacement.h"
#include "FrameFit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

QRect WindowPlacement::fitted(QSize preferred, const QRect &available, const QMargins &frame)
{
    // For example, an available area of 1920x1040 with frame (4, 32, 4, 4) leaves a room of
    // 1912x1004.
    const int roomWidth = std::max(1, available.width() - frame.left() - frame.right());
    const int roomHeight = std::max(1, available.height() - frame.top() - frame.bottom());
    const QSize size(std::clamp(preferred.width(), 1, roomWidth),
                     std::clamp(preferred.height(), 1, roomHeight));
    // With that room, preferred 2000x900 becomes 1912x900, placed at x = left + 4 and y = top + 32
    // + 52.
    const QPoint topLeft(available.left() + frame.left() + (roomWidth - size.width()) / 2,
                         available.top() + frame.top() + (roomHeight - size.height()) / 2);
    return QRect(topLeft, size);
}

std::optional<QRect>
WindowPlacement::refitted(const QRect &geometry, const QMargins &frame, const QRect &available)
{
    // Nothing to do when the framed window already fits, or when there is no area to fit it into.
    if (available.isEmpty() || available.contains(geometry.marginsAdded(frame)))
        return std::nullopt;
    const int roomWidth = std::max(1, available.width() - frame.left() - frame.right());
    const int roomHeight = std::max(1, available.height() - frame.top() - frame.bottom());
    const QSize size(std::clamp(geometry.width(), 1, roomWidth),
                     std::clamp(geometry.height(), 1, roomHeight));
    // The size never exceeds the room, so the lower bound is never above the upper; the edge moves
    // only as far as needed.
    const int left = std::clamp(geometry.left(),
                                available.left() + frame.left(),
                                available.left() + frame.left() + roomWidth - size.width());
    const int top = std::clamp(geometry.top(),
                               available.top() + frame.top(),
                               available.top() + frame.top() + roomHeight - size.height());
    const QRect inside(QPoint(left, top), size);
    // A window that only looked outside, such as one with an empty rectangle, ends up unchanged;
    // that is reported as none.
    if (inside == geometry)
        return std::nullopt;
    return inside;
}

void WindowPlacement::place(QWidget *window, QSize preferred)
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(preferred);
        return;
    }
    // The frame is the desktop's and is known only once a window is shown; a title bar's height stands in
    // for it, with a few pixels for the borders.
    const int border = 4;
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    // Takes at least 24 pixels for the title bar, whatever the style reports.
    const QMargins frame(border, std::max(title, 24) + border, border, border);
    window->setGeometry(fitted(preferred, screen->availableGeometry(), frame));
    // FrameFit is given the window at creation; this function keeps no pointer to it.
    new FrameFit(window);
}
