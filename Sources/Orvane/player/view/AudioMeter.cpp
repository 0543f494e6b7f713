/*
 * Static helpers turn stored levels into drawing values, and paintEvent combines them: current and
 * peaks pick each channel's values for the frame, position and Geometry::x map decibels to points,
 * and colour and paint choose the fill. The widget only stores the levels and the frame, and
 * repaints when either is set.
 */
#include "AudioMeter.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// A level that is not a number, or not finite, counts as the floor.
double level(const QList<double> &values, qsizetype channel)
{
    if (channel >= values.size() || !std::isfinite(values[channel]))
        return AudioMeter::floorDB;
    return values[channel];
}

QFont meterFont(int pixels, QFont::Weight weight)
{
    // The fixed-pitch system font keeps digits the same width on the scale.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The secondary foreground over the meter's black pane.
QColor secondary()
{
    // Alpha 153 of 255 is about 60% opacity.
    return QColor(235, 235, 245, 153);
}

} // namespace

AudioMeter::AudioMeter(const Levels &levels, qint64 frame, QWidget *parent)
    : QWidget(parent)
    , m_levels(levels)
    , m_frame(frame)
{
    // Clicks pass through to whatever lies beneath the meter.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AudioMeter::setLevels(const Levels &levels)
{
    m_levels = levels;
    // Unlike setFrame, this repaints even when the levels are unchanged.
    update();
}

void AudioMeter::setFrame(qint64 frame)
{
    if (m_frame == frame)
        return;
    m_frame = frame;
    update();
}

double AudioMeter::position(double db)
{
    // +inf maps to 1; -inf and NaN map to 0, since NaN > 0 is false.
    if (!std::isfinite(db))
        return db > 0 ? 1.0 : 0.0;
    // Example: -30 dB gives (-30 + 60) / 60 = 0.5; -70 dB is clamped to 0.
    return std::clamp((db - floorDB) / (0 - floorDB), 0.0, 1.0);
}

AudioMeter::Colour AudioMeter::colour(double db)
{
    // The bounds are inclusive: exactly -6 is red and exactly -18 is orange; NaN fails both tests
    // and is green.
    if (db >= -6)
        return Colour::red;
    if (db >= -18)
        return Colour::orange;
    return Colour::green;
}

QColor AudioMeter::paint(Colour colour)
{
    switch (colour) {
    case Colour::red: return QColor(255, 69, 58);
    case Colour::orange: return QColor(255, 159, 10);
    case Colour::green: break;
    }
    return QColor(48, 209, 88);
}

std::array<double, 2> AudioMeter::current(const Levels &levels, qint64 frame)
{
    // Values past the second in a frame are ignored.
    if (frame >= 0 && frame < levels.size() && levels[frame].size() >= 2)
        return {level(levels[frame], 0), level(levels[frame], 1)};
    return {floorDB, floorDB};
}

std::array<double, 2> AudioMeter::peaks(const Levels &levels, qint64 frame)
{
    if (levels.isEmpty())
        return {floorDB, floorDB};
    // Example: with 100 frames of levels and frame 150, hi is 99 and lo is 74, giving 26 frames;
    // frame 10 gives 0 to 10.
    const qint64 hi = std::min<qint64>(frame, levels.size() - 1);
    const qint64 lo = std::max<qint64>(0, hi - holdFrames);
    // A negative frame makes hi lower than lo (frame -1 gives hi -1, lo 0).
    if (hi < lo)
        return {floorDB, floorDB};
    // The largest stored level, which may lie below the floor (and then draws no marker).
    std::array<double, 2> peak {-INFINITY, -INFINITY};
    for (qint64 f = lo; f <= hi; ++f) {
        peak[0] = std::max(peak[0], level(levels[f], 0));
        peak[1] = std::max(peak[1], level(levels[f], 1));
    }
    return peak;
}

AudioMeter::Geometry AudioMeter::geometry(QSizeF size)
{
    Geometry g;
    // Example: 300 by 120 gives length 238, thickness 20, gap 9 and top (120 - 71) / 2 = 24.5; the
    // 22 leaves room for the scale.
    g.length = std::max(40.0, size.width() - 36 - 26);
    g.thickness = std::min(26.0, size.height() / 6);
    g.gap = 0.45 * g.thickness;
    g.top = (size.height() - (2 * g.thickness + g.gap + 22)) / 2;
    g.barX = g.inset + 16;
    return g;
}

QSize AudioMeter::minimumSizeHint() const
{
    // Layouts may shrink the meter to nothing; the bars still keep their 40-point minimum length.
    return QSize(0, 0);
}

void AudioMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry(size());
    const auto now = current(m_levels, m_frame);
    const auto held = peaks(m_levels, m_frame);

    painter.setFont(meterFont(10, QFont::DemiBold));
    for (int c = 0; c < 2; ++c) {
        const double y = g.rowY(c);
        painter.setPen(secondary());
        painter.drawText(QRectF(g.inset - 2, y + g.thickness / 2 - 7, 14, 14),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         c == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        painter.setPen(Qt::NoPen);
        QPainterPath track;
        track.addRoundedRect(QRectF(g.barX, y, g.length, g.thickness), 2, 2);
        painter.fillPath(track, QColor(255, 255, 255, qRound(0.08 * 255)));
        QPainterPath bar;
        // At least one point wide, so a bar at the floor still shows a sliver.
        bar.addRoundedRect(QRectF(g.barX, y, std::max(1.0, g.length * position(now[c])), g.thickness), 2, 2);
        painter.fillPath(bar, paint(colour(now[c])));
        if (held[c] > floorDB)
            painter.fillRect(QRectF(g.x(held[c]) - 1, y, 2, g.thickness), paint(colour(held[c])));
    }

    painter.setFont(meterFont(9, QFont::Normal));
    const double tickY = g.tickY();
    for (const double t : ticks) {
        const double x = g.x(t);
        painter.fillRect(QRectF(x, tickY, 1, 4), QColor(255, 255, 255, qRound(0.22 * 255)));
        const QString text = t == 0 ? QStringLiteral("0") : QString::number(qint64(t));
        painter.setPen(secondary());
        // The label's natural size is measured with an empty rect, then it is drawn starting 8
        // points left of its tick.
        const QRectF natural = painter.boundingRect(QRectF(x - 8, tickY + 5, 0, 0), Qt::TextDontClip, text);
        painter.drawText(QRectF(x - 8, tickY + 5, natural.width(), natural.height()), Qt::TextDontClip, text);
    }
}
