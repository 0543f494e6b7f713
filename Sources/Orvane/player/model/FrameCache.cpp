/*
 * Tracks each frame's state for one clip and chooses which frames a memory-bounded cache keeps: a
 * circular window of capacity frames that begins behind() frames before the anchor. setAnchor
 * moves the window and drops what left it; nextWanted picks the next frame to decode, then
 * markDecoding and store record the progress. m_held counts held entries only.
 */
#include "FrameCache.h"
#include "PlaneRenderer.h"

#include <algorithm>

#include <unistd.h>

namespace {

constexpr qint64 ceilingBytes = qint64(512) << 20;

qint64 pageBytes()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? page : 4096;
}

} // namespace

qint64 FrameCache::defaultBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    if (pages <= 0)
        return ceilingBytes;
    // Example: 16 GiB of 4 KiB pages gives an eighth of 2 GiB, so the 512 MiB ceiling wins.
    return std::min(ceilingBytes, qint64(pages) / 8 * pageBytes());
}

qint64 FrameCache::frameBytes(qint64 frameWidth, qint64 frameHeight, bool hasKey, qint64 width)
{
    const QSize planes = PlaneRenderer::planeSize(frameWidth, frameHeight, width);
    const qint64 bytes
        = qint64(std::max(planes.width(), 1)) * std::max(planes.height(), 1) * (hasKey ? 9 : 4);
    const qint64 page = pageBytes();
    // Rounds up to whole pages: 640 × 360 planes with a key take 2,073,600 bytes, which become 507
    // pages of 4096, or 2,076,672 bytes.
    return (bytes + page - 1) / page * page;
}

qint64 FrameCache::capacityFor(qint64 budget, qint64 bytesEach, qint64 frames)
{
    if (frames <= 0)
        return 0;
    // At 2,076,672 bytes each, 512 MiB fits 258 frames; a size of zero lets every frame fit, and
    // the clamp keeps one frame even when a frame exceeds the budget.
    const qint64 fit = bytesEach > 0 ? budget / bytesEach : frames;
    return std::clamp<qint64>(fit, 1, frames);
}

void FrameCache::reset(qint64 frames, qint64 capacity)
{
    m_entries.clear();
    m_entries.resize(size_t(std::max<qint64>(0, frames)));
    m_capacity = std::clamp<qint64>(capacity, 0, std::max<qint64>(0, frames));
    m_anchor = 0;
    m_held = 0;
    m_backwards = false;
}

std::optional<FrameViews> FrameCache::get(qint64 i) const
{
    if (i < 0 || i >= frames())
        return std::nullopt;
    return m_entries[size_t(i)].views;
}

qint64 FrameCache::behind() const
{
    return m_capacity < frames() ? m_capacity / 4 : 0;
}

qint64 FrameCache::start() const
{
    // Near frame 0 the window does not reach behind it: anchor 10 with 25 behind starts at 0.
    return m_anchor - std::min(m_anchor, behind());
}

bool FrameCache::wanted(qint64 i) const
{
    // Distance from start around the ring: with 1000 frames, capacity 100 and anchor 990, start is
    // 965 and frame 50 lies at distance 85, so it is wanted.
    return i >= 0 && i < frames() && (i - start() + frames()) % frames() < m_capacity;
}

void FrameCache::drop(Entry &entry)
{
    if (entry.state == State::held)
        --m_held;
    // A decoding entry keeps its mark so nextWanted does not ask for it twice; store() discards
    // its result later.
    if (entry.state != State::decoding)
        entry.state = State::empty;
    entry.views.reset();
}

void FrameCache::setAnchor(qint64 frame)
{
    if (frame < 0 || frame >= frames() || frame == m_anchor)
        return;
    m_backwards = frame < m_anchor;
    m_anchor = frame;
    if (m_capacity >= frames())
        return;
    for (qint64 i = 0; i < frames(); ++i) {
        if (!wanted(i))
            drop(m_entries[size_t(i)]);
    }
}

std::optional<qint64> FrameCache::nextWanted() const
{
    // reset() clamps capacity to the frame count, so this also covers an empty clip and keeps the
    // modulo below off zero frames.
    if (m_capacity <= 0)
        return std::nullopt;
    const qint64 back = m_anchor - start();
    const qint64 ahead = m_capacity - back; // the anchor and the frames after it
    const auto empty = [this](qint64 i) { return m_entries[size_t(i)].state == State::empty; };
    const auto firstAhead = [&](qint64 from) -> std::optional<qint64> {
        for (qint64 d = from; d < ahead; ++d) {
            if (const qint64 i = (m_anchor + d) % frames(); empty(i))
                return i;
        }
        return std::nullopt;
    };
    const auto firstBehind = [&]() -> std::optional<qint64> {
        for (qint64 d = 1; d <= back; ++d) {
            if (empty(m_anchor - d))
                return m_anchor - d;
        }
        return std::nullopt;
    };
    if (empty(m_anchor))
        return m_anchor;
    if (m_backwards) {
        if (const auto i = firstBehind())
            return i;
        return firstAhead(1);
    }
    if (const auto i = firstAhead(1))
        return i;
    return firstBehind();
}

void FrameCache::markDecoding(qint64 i)
{
    if (i >= 0 && i < frames())
        m_entries[size_t(i)].state = State::decoding;
}

void FrameCache::store(qint64 i, std::optional<FrameViews> views)
{
    if (i < 0 || i >= frames())
        return;
    Entry &entry = m_entries[size_t(i)];
    if (entry.state == State::held)
        --m_held;
    // A result for a frame that left the window is discarded, leaving the entry empty for a later
    // request.
    if (!wanted(i)) {
        entry.state = State::empty;
        entry.views.reset();
        return;
    }
    entry.state = views ? State::held : State::failed;
    entry.views = std::move(views);
    if (entry.views)
        ++m_held;
}
