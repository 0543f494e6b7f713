#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// Where a new window opens: at its preferred size where that fits, smaller where it does not, centred in
// the available area of its screen (without panels and docks), so that no window opens partly off screen.
class WindowPlacement
{
public:
    // The window's own rectangle (inside its frame) for a window of `preferred` size whose frame adds
    // `frame`, placed in `available`: the size is bounded by what the area leaves once the frame is
    // counted, and the frame is centred in the area.
    static QRect fitted(QSize preferred, const QRect &available, const QMargins &frame);

    // A shown window's rectangle once its real frame is known: none while the framed window lies inside
    // `available`; else the window made no larger than it is and than the area leaves once the frame is
    // counted, and moved no further than it takes to bring the frame inside.
    static std::optional<QRect>
    refitted(const QRect &geometry, const QMargins &frame, const QRect &available);

    // Sizes and places a window that is not shown yet on the screen it will open on (the one under the
    // mouse pointer, else the primary screen); without a screen it is only resized. Once shown and framed
    // by the desktop, the window is fitted again with its real frame (FrameFit).
    static void place(QWidget *window, QSize preferred);
};
