#pragma once

#include <cstdint>

// The byte order of a picture's pixels, so a conversion can make the order an output stores and the
// output writes the picture as it is: R, G, B, A (the engine's own order: the player, SWS and EIF
// clips, the MOV encoder's input); B, G, R, A (keyed TGA); B, G, R packed in 3 bytes (plain TGA, whose
// rows a writer stores bottom row first). Rows are packed (stride = width × bytesPerPixel) and top
// row first in every order.
enum class PixelOrder { rgba, bgra, bgr };

inline int bytesPerPixel(PixelOrder order)
{
    return order == PixelOrder::bgr ? 3 : 4;
}

// Turns a packed R, G, B, A picture into `order` in place (the picture's rows then lie `width ×
// bytesPerPixel(order)` bytes apart from its start).
void reorderPixels(uint8_t *rgba, int width, int height, PixelOrder order);
