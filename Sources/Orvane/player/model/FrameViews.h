#pragma once

#include <QImage>

#include <optional>

// The three plane images of one frame, rendered by PlaneRenderer and shown by FrameSink: the fill (the
// picture made opaque), the key (its alpha as an 8-bit grey picture) and the composite (the picture over a
// grey checkerboard). Each is absent when it could not be rendered; the key is absent for a clip without
// one, and then the composite shares the fill's pixels. A plain value; images are implicitly shared.
struct FrameViews
{
    std::optional<QImage> fill;
    std::optional<QImage> key;
    std::optional<QImage> composite;
};
