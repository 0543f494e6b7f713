#pragma once

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QWidget>

#include <array>

// The player's two-channel meter: one horizontal bar per channel (left above right) showing the level of
// the frame on screen, a marker holding each channel's peak over that frame and the 25 before it, and a
// decibel scale below. It draws only from the clip's per-frame levels and the frame index it is given; the
// peak hold is a maximum over stored levels, not a timer, so it reads the same when stepping, scrubbing or
// playing either way. Levels that are missing or not finite count as the floor. Main thread.
class AudioMeter : public QWidget
{
    Q_OBJECT

public:
    using Levels = QList<QList<double>>;

    static constexpr qint64 holdFrames = 25;
    static constexpr double floorDB = -60.0;
    static constexpr std::array<double, 7> ticks {-60, -40, -20, -10, -6, -3, 0};

    enum class Colour { green, orange, red };

    // Where everything sits in a meter of a given size, in points from its top-left corner.
    struct Geometry
    {
        double inset = 18;
        double length = 0; // bar length L
        double thickness = 0; // bar thickness T
        double gap = 0; // between the two bars
        double top = 0; // top edge of the left bar
        double barX = 34; // left end of the bars and of the scale
        double rowY(int channel) const { return top + channel * (thickness + gap); }
        double tickY() const { return top + 2 * thickness + gap + 4; }
        double x(double db) const { return barX + length * position(db); }
    };

    AudioMeter(const Levels &levels, qint64 frame, QWidget *parent = nullptr);

    void setLevels(const Levels &levels);
    void setFrame(qint64 frame);
    const Levels &levels() const { return m_levels; }
    qint64 frame() const { return m_frame; }

    // Decibels to a fraction of the bar: the floor and below 0, full scale and above 1.
    static double position(double db);
    static Colour colour(double db);
    static QColor paint(Colour colour);
    // The levels to draw for `frame`: its first two values, or the floor for both when the frame lies
    // outside the levels or holds fewer than two values.
    static std::array<double, 2> current(const Levels &levels, qint64 frame);
    // The highest level per channel over `frame` and the 25 frames before it (the last 26 frames when
    // `frame` lies beyond the levels); the floor without levels or for a negative frame.
    static std::array<double, 2> peaks(const Levels &levels, qint64 frame);
    static Geometry geometry(QSizeF size);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Levels m_levels;
    qint64 m_frame;
};
