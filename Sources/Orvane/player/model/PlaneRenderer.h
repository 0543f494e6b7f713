#pragma once

#include "FrameViews.h"

#include <QImage>

// Turns one frame picture into its fill, key and composite planes, scaled down to the width the caller
// shows them at. Holds no state, so one renderer serves any number of threads at once. The planes are new
// images of its own: none of them reads the frame's memory after views() returns, so a picture over the
// shared frame buffer may be handed in and the planes kept.
class PlaneRenderer
{
public:
    PlaneRenderer() = default;

    // Renders the planes of `frame` (straight alpha; any format, read as RGBA8888) at a width of `width`
    // pixels: the picture is scaled by min(1, max(width, 64) / its width), so it is never enlarged, and the
    // plane size is rounded down. `hasKey` false gives no key plane and a composite that is the fill
    // itself. The composite lies over a checkerboard of greys 0.6 and 0.45 whose squares are `checkPixels`
    // output pixels wide. Never fails as a whole; a plane that cannot be made (an empty size) is absent.
    FrameViews views(const QImage &frame, bool hasKey, qint64 width, double checkPixels = 24) const;

    // The plane size views() gives a frame of `frameWidth` × `frameHeight` asked at `width`.
    static QSize planeSize(qint64 frameWidth, qint64 frameHeight, qint64 width);
};
