/*
 * Implements the clock's decisions. play anchors at a frame and the current time; each tick
 * multiplies the elapsed time by the counting rate to find the frame due. Past the clip's end, a
 * tick either re-anchors at frame 0 (loop) or stops. m_shown, set by markShown and reset to -1 by
 * recue and by the clip's end, keeps tick from asking again for a frame already on screen. The
 * static helpers share stepTarget's clamping.
 */
#include "PlaybackClock.h"
#include "Orvane/engine/Trace.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The shortest decimal form that reads back as the same double, with at least one digit after the point.
QString rateText(double rate)
{
    QString text = QString::number(rate, 'g', QLocale::FloatingPointShortest);
    // With 25 the shortest form is "25", which becomes "25.0"; 29.97 stays as it is, and
    // infinities, NaN and exponent forms are left alone.
    if (std::isfinite(rate) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

PlaybackClock::PlaybackClock(Now now, QObject *parent)
    : QObject(parent)
    , m_now(now ? std::move(now) : Now([] {
        return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    }))
{
    // Anchors a new clock at construction time, so its elapsed count starts at zero.
    m_playStart = m_now();
}

void PlaybackClock::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void PlaybackClock::setLoop(bool loop)
{
    if (m_loop == loop)
        return;
    m_loop = loop;
    emit loopChanged(loop);
}

void PlaybackClock::setRate(double rate, qint64 index)
{
    const bool changed = m_rate != rate;
    m_rate = rate;
    // Re-anchoring stops the time already played from being counted again at the new rate, which
    // would make the frame jump.
    if (m_playing)
        anchor(index);
    if (changed)
        emit rateChanged(rate);
}

void PlaybackClock::anchor(qint64 frame)
{
    m_playFrom = frame;
    m_playStart = m_now();
}

double PlaybackClock::countingRate(double rate)
{
    return std::isfinite(rate) && rate > 0 ? rate : 25.0;
}

bool PlaybackClock::play(bool hasClip, qint64 index, qint64 frames)
{
    // With 1 frame, index 0 is already the last one, so it is refused.
    if (!hasClip || m_playing || index >= frames - 1) {
        Trace::log(QStringLiteral("play refused: info=%1 playing=%2 index=%3/%4")
                       .arg(flag(hasClip), flag(m_playing))
                       .arg(index)
                       .arg(frames));
        return false;
    }
    Trace::log(
        QStringLiteral("play from %1, %2 frames @ %3fps").arg(index).arg(frames).arg(rateText(m_rate)));
    anchor(index);
    m_shown = index;
    setPlaying(true);
    return true;
}

void PlaybackClock::pause()
{
    setPlaying(false);
}

void PlaybackClock::recue()
{
    setPlaying(false);
    m_shown = -1;
}

PlaybackClock::Step PlaybackClock::tick(bool hasClip, qint64 frames)
{
    if (!m_playing || !hasClip)
        return {};
    if (m_shown < 0)
        Trace::log(QStringLiteral("tick: first tick of playback"));

    // Counted in doubles first, so a long run or an absurd rate ends the clip instead of overflowing.
    const double elapsed = double(m_now() - m_playStart) / 1e9;
    // At rate 25, 0.5 s elapsed gives 12.5, which truncates to 12; from frame 10 the target is 22.
    // A clock reading earlier than the anchor counts as no time.
    const double advance = std::trunc(std::max(0.0, elapsed) * countingRate(m_rate));
    if (advance < double(frames - m_playFrom)) {
        const qint64 target = m_playFrom + qint64(advance);
        // Only moves forward: a frame already shown at or past the target asks for nothing.
        if (m_shown < target)
            return {Due::frame, target};
        return {};
    }
    if (m_loop) {
        anchor(0);
        // -1 so that frame 0, whose time is due at once, is asked for.
        m_shown = -1;
        return {Due::restart, 0};
    }
    setPlaying(false);
    m_shown = -1;
    return {Due::end, 0};
}

qint64 PlaybackClock::nextScrubSlot(qint64 slotCount)
{
    // From a new clock with 8 slots: 1, 2, …, 7, 0, 1, …
    m_scrubSlot = slotCount > 0 ? (m_scrubSlot + 1) % slotCount : 0;
    return m_scrubSlot;
}

qint64 PlaybackClock::stepTarget(qint64 wanted, qint64 frames)
{
    // With 0 frames the upper bound is -1, and the lower bound brings it to 0.
    return std::max<qint64>(0, std::min(wanted, frames - 1));
}

QString PlaybackClock::timecode(bool hasClip, qint64 index, qint64 frames, double rate)
{
    if (!hasClip)
        return QStringLiteral("--:--:--:--");
    const qint64 i = stepTarget(index, frames);
    // A rate below 1 counts seconds as frames; one that is not a number counts as 25. Past any real rate
    // the frame field is capped, which keeps the rounding inside 64 bits.
    const double r = std::isfinite(rate) ? std::min(rate, 1e12) : 25.0;
    // At 25 fps, frame 1530 is 61 seconds with frame field 1530 % 25 = 5, giving "00:01:01:05".
    const qint64 seconds = qint64(std::floor(double(i) / std::max(1.0, r)));
    const qint64 nominal = std::max<qint64>(1, std::llround(r));
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':')
           + two(seconds % 60) + QLatin1Char(':') + two(i % nominal);
}
