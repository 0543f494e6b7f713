#pragma once

// The shape of a picture's pixels as it is shown: each is num / den as wide as it is high (a sample
// aspect ratio), so a picture `width` pixels wide is shown `width` × num / den wide at its own height.
// Pixels are square unless a clip says otherwise, and a shape is taken as square where it cannot be
// meant: unknown (0 or negative), past 4:1 either way (no camera or video standard stores such pixels:
// a damaged header), one whose picture as shown would pass the largest picture a source may have
// (SourceLimits), and one that shows the picture at its stored width to the nearest pixel (so that
// such a clip's pictures pass through unscaled as a square one's do). Plain value; any thread.
class PixelShape
{
public:
    PixelShape() = default; // square

    // The shape of pixels num:den in a picture of width × height as it stands.
    static PixelShape of(int num, int den, int width, int height);

    int num() const { return m_num; }
    int den() const { return m_den; }
    bool isSquare() const { return m_num == m_den; }
    double aspect() const { return double(m_num) / double(m_den); }
    // The width, in square pixels, that a picture `width` pixels wide is shown at (at least 1).
    int shownWidth(int width) const;

    bool operator==(const PixelShape &) const = default;

private:
    PixelShape(int num, int den)
        : m_num(num)
        , m_den(den)
    { }

    int m_num = 1;
    int m_den = 1;
};
