// The playback side of PlayerClip: starting, pausing and recueing the clock, its tick, stepping with
// on-demand decoding, and the timecode. The clock's own rules are PlaybackClock's; this part shows the
// frames and keeps the sound in step at the start and at each loop.
#include "FrameSink.h"
#include "Orvane/platform/ClipSound.h"
#include "PlayerClip.h"

#include <QPointer>

void PlayerClip::play()
{
    if (!m_clock->play(m_info.has_value(), m_index, frames()))
        return;
    if (m_audio) {
        m_audio->setCurrentTime(double(m_index) / effectiveRate());
        m_audio->play();
    }
}

void PlayerClip::pause()
{
    m_clock->pause();
    if (m_audio)
        m_audio->pause();
}

void PlayerClip::recue()
{
    m_clock->recue();
    if (m_audio)
        m_audio->stop();
    show(0);
}

void PlayerClip::tick()
{
    const PlaybackClock::Step step = m_clock->tick(m_info.has_value(), frames());
    switch (step.due) {
    case PlaybackClock::Due::nothing: break;
    case PlaybackClock::Due::frame:
        // A frame that is not cached is skipped: the picture stays on the last one shown.
        follow(step.frame);
        if (showCached(step.frame))
            m_clock->markShown(step.frame);
        break;
    case PlaybackClock::Due::restart:
        if (m_audio) {
            m_audio->setCurrentTime(0);
            m_audio->play();
        }
        follow(0);
        if (showCached(0))
            m_clock->markShown(0);
        break;
    case PlaybackClock::Due::end:
        if (m_audio)
            m_audio->stop();
        show(0);
        break;
    }
}

QCoro::Task<> PlayerClip::show(qint64 index)
{
    if (!m_info || !m_buffer)
        co_return;
    const qint64 target = PlaybackClock::stepTarget(index, frames());
    follow(target);
    if (showCached(target))
        co_return;
    QPointer<PlayerClip> self(this);
    // A frame decoded on demand follows the current panel size and is not cached. One that comes back
    // after its clip was closed or replaced is dropped.
    const std::optional<FrameViews> views
        = co_await decodeFrame(target, m_clock->nextScrubSlot(m_info->slotCount));
    if (!self || !views)
        co_return;
    self->m_sink->show(*views);
    self->setIndex(target);
}

QString PlayerClip::timecode() const
{
    return PlaybackClock::timecode(m_info.has_value(), m_index, frames(), rate());
}
