#include "SeekPlan.h"

#include <algorithm>
#include <climits>
#include <iterator>

void SeekPlan::restart()
{
    m_readFrom = -1;
    m_readReach = -1;
    m_keysRead.clear();
}

void SeekPlan::noteRead(int64_t picture, bool key)
{
    if (picture < 0)
        return;
    m_readFrom = m_readFrom < 0 ? picture : std::min(m_readFrom, picture);
    m_readReach = std::max(m_readReach, picture);
    if (key) {
        // Every picture since the last restart was read: the keyframe before this one is the latest.
        const auto later = m_keysRead.upper_bound(picture);
        if (later != m_keysRead.begin())
            m_keySpan = std::max(m_keySpan, picture - *std::prev(later));
        m_keysRead.insert(picture);
        if (m_keysRead.size() > keysKept)
            m_keysRead.erase(m_keysRead.begin());
    }
}

bool SeekPlan::worthSeeking(
    int64_t current, int64_t target, int64_t reach, const Index &atTarget, const Index &atNext) const
{
    if (target <= current)
        return true; // decoding never goes back
    if (target - current <= reach)
        return false;
    // A keyframe known between the picture held and the frame: decoding starts there.
    if (atTarget.keyAtOrBefore && *atTarget.keyAtOrBefore > current + 1)
        return true;
    const auto readAfter = m_keysRead.upper_bound(current + 1);
    if (readAfter != m_keysRead.end() && *readAfter <= target)
        return true;
    // Known to hold none between: everything up to the frame is listed, or was read.
    if (atTarget.full || (m_readFrom >= 0 && m_readFrom <= current + 1 && target <= m_readReach))
        return false;
    // Nothing is known of the stretch past what was read. Decoding on costs the frames up to the target;
    // a seek costs those from the keyframe it lands on, at worst the latest one known before the
    // picture held, whose distance is all a seek can waste. Without one known, only a seek finds one.
    std::optional<int64_t> lastKey = atNext.keyAtOrBefore;
    if (readAfter != m_keysRead.begin())
        lastKey = std::max(lastKey.value_or(INT64_MIN), *std::prev(readAfter));
    if (!lastKey)
        return true;
    return target - current > current - *lastKey;
}

int64_t SeekPlan::aim(int64_t target, int64_t backoff)
{
    return std::max<int64_t>(0, target - backoff);
}

int64_t SeekPlan::widened(int64_t backoff)
{
    return backoff == 0 ? 4 : backoff * 4;
}

int64_t SeekPlan::fromFurtherBack(int64_t target, int64_t aimed)
{
    return std::max<int64_t>(4, (target - aimed) * 4);
}

void SeekPlan::noteKeyFound(int64_t target, int64_t key)
{
    m_keySpan = std::max(m_keySpan, target - key);
}

int64_t SeekPlan::reachBack() const
{
    return m_keySpan > 0 ? m_keySpan + reordered : 0;
}
