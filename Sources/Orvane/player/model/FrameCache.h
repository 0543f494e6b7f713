#pragma once

#include "FrameViews.h"

#include <QtGlobal>

#include <optional>
#include <vector>

// The player's rendered frames of one clip, bounded by memory: it holds at most `capacity` frames at a
// time, a window around the anchor (the frame the player is on, or is due to show). A quarter of the
// window lies behind the anchor, so stepping back through frames just played or stepped over finds them
// here; the rest runs from the anchor onwards, on from the last frame to frame 0, which is what playback
// shows next. Behind frame 0 there is nothing to keep (stepping back stops there), so near the start the
// whole window lies ahead. Frames that drop out of the window when the anchor moves are let go at once,
// so the fill can render the frames that came into it in their place: nearest first, on the side the
// anchor last moved to. A clip whose frames all fit is held whole and never loses a frame. Main thread.
class FrameCache
{
public:
    // Bytes the cache may hold: the smaller of 512 MiB and an eighth of the machine's physical memory.
    static qint64 defaultBudget();
    // Bytes one frame's planes take when rendered at `width` from a frame of `frameWidth` × `frameHeight`:
    // 4 bytes a pixel for the fill, and 4 for the composite and 1 for the key with a key, in whole pages.
    static qint64 frameBytes(qint64 frameWidth, qint64 frameHeight, bool hasKey, qint64 width);
    // How many frames of `bytesEach` fit in `budget`: at least 1, at most `frames`.
    static qint64 capacityFor(qint64 budget, qint64 bytesEach, qint64 frames);

    // Forgets every frame and starts over for a clip of `frames` frames, holding `capacity` at a time,
    // anchored at frame 0.
    void reset(qint64 frames, qint64 capacity);
    // Forgets every frame.
    void clear() { reset(0, 0); }

    qint64 frames() const { return qint64(m_entries.size()); }
    qint64 capacity() const { return m_capacity; }
    qint64 anchor() const { return m_anchor; }
    // The frames held now.
    qint64 heldCount() const { return m_held; }

    // The rendered frame `i`, none while it is not held.
    std::optional<FrameViews> get(qint64 i) const;

    // Frames of the window kept behind the anchor once it is far enough from frame 0: a quarter of the
    // capacity when the clip does not fit, none when it does.
    qint64 behind() const;

    // Moves the window to `frame` (ignored outside the clip) and lets go of every frame that is no longer
    // in it. A move to an earlier frame turns the fill backwards, a move to a later one forwards.
    void setAnchor(qint64 frame);
    // Whether `i` lies in the window.
    bool wanted(qint64 i) const;
    // The nearest frame of the window that is neither held, nor failed, nor being decoded, none when the
    // window is complete: the anchor first, then the frames on the side the anchor last moved to (ahead
    // after a move forwards, behind after a move backwards), then those on the other side.
    std::optional<qint64> nextWanted() const;
    // Frame `i` is being decoded.
    void markDecoding(qint64 i);
    // The decode of frame `i` ended with `views` (none: it failed, and is not asked for again while it
    // stays in the window). Kept only while `i` is in the window.
    void store(qint64 i, std::optional<FrameViews> views);

private:
    enum class State : quint8 { empty, decoding, held, failed };
    struct Entry
    {
        State state = State::empty;
        std::optional<FrameViews> views;
    };

    // The first frame of the window.
    qint64 start() const;
    void drop(Entry &entry);

    std::vector<Entry> m_entries;
    qint64 m_capacity = 0;
    qint64 m_anchor = 0;
    qint64 m_held = 0;
    bool m_backwards = false;
};
