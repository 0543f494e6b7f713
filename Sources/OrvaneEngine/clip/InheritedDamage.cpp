#include "InheritedDamage.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstddef>

void InheritedDamage::sent(int64_t number, int64_t pts, int64_t index, bool referred, bool followed)
{
    // A gap in the numbers: packets went to another decoder, which shares nothing with this one.
    if (!m_pictures.empty() && number != m_first + int64_t(m_pictures.size()))
        restart();
    if (m_pictures.empty())
        m_first = number;
    Picture picture;
    picture.pts = pts;
    picture.index = index;
    picture.referred = referred;
    picture.followed = followed;
    m_pictures.push_back(picture);
    if (m_pictures.size() > kept)
        letGo(kept / 2);
}

InheritedDamage::Picture *InheritedDamage::find(int64_t number, int64_t pts)
{
    if (number >= m_first && number < m_first + int64_t(m_pictures.size())) {
        Picture &picture = m_pictures[size_t(number - m_first)];
        if (pts == AV_NOPTS_VALUE || picture.pts == AV_NOPTS_VALUE || picture.pts == pts)
            return &picture;
    }
    if (pts == AV_NOPTS_VALUE)
        return nullptr;
    for (Picture &picture : m_pictures) {
        if (picture.pts == pts && !picture.out && !picture.damaged)
            return &picture;
    }
    return nullptr;
}

void InheritedDamage::cameOut(int64_t number, int64_t pts, bool key)
{
    if (Picture *picture = find(number, pts)) {
        picture->out = true;
        picture->key = key;
        if (key && m_landedAt < 0)
            m_landedAt = picture->index;
    }
}

void InheritedDamage::damaged(int64_t number, int64_t pts, bool sure)
{
    if (Picture *picture = find(number, pts)) {
        picture->damaged = true;
        picture->unsure = !sure;
    }
}

void InheritedDamage::asked(int64_t index)
{
    m_asked.insert(index);
    if (m_asked.size() > kept * 2)
        m_asked.erase(m_asked.begin());
}

void InheritedDamage::givenOut(int64_t number, int64_t frame)
{
    if (number >= m_first && number < m_first + int64_t(m_pictures.size())) {
        m_pictures[size_t(number - m_first)].frame = frame;
        m_lastGiven = std::max(m_lastGiven, number);
    }
}

void InheritedDamage::restart()
{
    judge(m_pictures.size(), m_found);
    m_pictures.clear();
    m_carried = false;
    m_carriedUntil = INT64_MAX;
    m_landedAt = -1;
}

bool InheritedDamage::awaitsPictures() const
{
    for (size_t at = 0; at < m_pictures.size() && m_first + int64_t(at) < m_lastGiven; ++at) {
        const Picture &picture = m_pictures[at];
        if (picture.followed && !picture.out && !picture.damaged)
            return true;
    }
    return false;
}

bool InheritedDamage::spreads(const Picture &picture) const
{
    // Damage that may come only from what was decoded before the decoder started afresh is damage where
    // the picture is shown after the keyframe decoding started from: nothing it refers to lies before.
    const bool sure = !picture.unsure || (m_landedAt >= 0 && picture.index >= m_landedAt);
    return picture.damaged && sure && picture.referred && !m_asked.count(picture.index);
}

bool InheritedDamage::damageOf(size_t position, int64_t &source) const
{
    const Picture &used = m_pictures[position];
    if (used.key)
        return false;
    // Back in decoding order to the nearest keyframe shown before it, which nothing before it reaches.
    for (size_t at = position; at-- > 0;) {
        const Picture &before = m_pictures[at];
        if (spreads(before)) {
            source = before.index;
            return true;
        }
        if (before.out && before.key && before.index <= used.index)
            return false;
    }
    source = m_carriedIndex;
    return m_carried && used.index < m_carriedUntil;
}

void InheritedDamage::judge(size_t end, Found &found) const
{
    for (size_t at = 0; at < end; ++at) {
        int64_t source = -1;
        if (m_pictures[at].frame >= 0 && damageOf(at, source)) {
            found.frames.insert(m_pictures[at].frame);
            found.sources.insert(source);
        }
    }
}

// Judges the oldest `count` pictures and lets them go; the last damaged one among them is carried on,
// with the earliest keyframe decoded after it: the pictures kept that are shown before that keyframe
// may still be made from it.
void InheritedDamage::letGo(size_t count)
{
    judge(count, m_found);
    for (size_t at = 0; at < count; ++at) {
        const Picture &picture = m_pictures[at];
        if (picture.out && picture.key)
            m_carriedUntil = std::min(m_carriedUntil, picture.index);
        if (spreads(picture)) {
            m_carried = true;
            m_carriedIndex = picture.index;
            m_carriedUntil = INT64_MAX;
        }
    }
    m_pictures.erase(m_pictures.begin(), m_pictures.begin() + std::ptrdiff_t(count));
    m_first += int64_t(count);
}

InheritedDamage::Found InheritedDamage::found() const
{
    Found found = m_found;
    judge(m_pictures.size(), found);
    return found;
}
