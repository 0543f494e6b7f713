/*
 * Gathers damaged frame ranges and the frames that may depend on damage, and only when counted or
 * reported merges them and turns them into one sentence. add() and addRange() append unsorted;
 * merged() sorts and joins the ranges; dependentOnly() drops dependent frames that are damaged
 * themselves, and count() and message() both build on these two.
 */
#include "FrameDamage.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Sorts by first frame and joins each range that starts at or before the previous end: [3,5) and
// [5,8) become [3,8), while [3,5) and [6,7) stay apart.
Ranges merged(Ranges ranges)
{
    std::sort(ranges.begin(), ranges.end());
    Ranges out;
    for (const auto &range : ranges) {
        if (!out.empty() && range.first <= out.back().second)
            out.back().second = std::max(out.back().second, range.second);
        else
            out.push_back(range);
    }
    return out;
}

// Ranges are half-open, so [3,8) counts 5 frames.
int64_t framesIn(const Ranges &ranges)
{
    int64_t n = 0;
    for (const auto &[first, end] : ranges)
        n += end - first;
    return n;
}

// "3, 8 and 11–14": the places of merged ranges, counted from 1; past `listed` places the count says
// the rest ("1, 3, 5 and 7 more"). `plural`: more than one frame.
QString places(const Ranges &ranges, size_t listed, bool &plural)
{
    // Ranges [2,3), [7,8) and [10,14) give "3, 8 and 11–14": first+1 and the exclusive end are the
    // first and last frames counted from 1.
    QStringList named;
    int64_t placed = 0;
    for (size_t i = 0; i < std::min(listed, ranges.size()); ++i) {
        const auto [first, end] = ranges[i];
        named.append(end - first == 1 ? QString::number(first + 1)
                                      : QStringLiteral("%1–%2").arg(first + 1).arg(end));
        placed += end - first;
    }
    const int64_t all = framesIn(ranges);
    // The plural and the "more" count are in frames over all ranges, not in places listed.
    plural = all > 1;
    if (placed < all)
        return named.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(all - placed);
    if (named.size() > 1)
        return named.mid(0, named.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
               + named.last();
    // One place alone, or an empty string when there are no ranges.
    return named.join(QString());
}

} // namespace

void FrameDamage::add(int64_t frame, const QString &reason, bool dependent)
{
    // Dependent frames carry no reason, so only a damaged frame can supply the message's reason.
    if (dependent)
        m_dependent.push_back(frame);
    else
        addRange(frame, frame + 1, reason);
}

void FrameDamage::addRange(int64_t first, int64_t end, const QString &reason)
{
    // An empty or inverted range is ignored and leaves the reason as it was.
    if (end <= first)
        return;
    m_ranges.emplace_back(first, end);
    // The reason of the lowest frame wins; on a tie the strict comparison keeps the one added
    // first.
    if (first < m_reasonFrame) {
        m_reasonFrame = first;
        m_reason = reason;
    }
}

FrameDamage::Ranges FrameDamage::dependentOnly(const Ranges &damaged) const
{
    Ranges ranges;
    for (const int64_t frame : m_dependent) {
        // The first range starting after `frame` is found, so only the range before it can hold
        // `frame`: with [3,8), frame 5 is dropped while frame 8 (8 <= 8) is kept.
        const auto after = std::upper_bound(damaged.begin(), damaged.end(), std::make_pair(frame, INT64_MAX));
        if (after == damaged.begin() || std::prev(after)->second <= frame)
            ranges.emplace_back(frame, frame + 1);
    }
    // Merging also removes duplicates: frame 4 added twice becomes one [4,5).
    return merged(ranges);
}

int64_t FrameDamage::count() const
{
    const Ranges damaged = merged(m_ranges);
    return framesIn(damaged) + framesIn(dependentOnly(damaged));
}

QString FrameDamage::message(const QString &name, int64_t total, bool decoded, bool withReason) const
{
    // A source of at most one frame with a reason gives that reason alone.
    if (total <= 1 && !m_reason.isEmpty())
        return m_reason;
    const Ranges damaged = merged(m_ranges);
    const Ranges dependent = dependentOnly(damaged);
    const int64_t all = framesIn(damaged) + framesIn(dependent);
    // A long list of places is cut after a few: the count says how many there are in all.
    QString where;
    bool plural = false;
    if (dependent.empty()) {
        where = places(damaged, 5, plural);
        where = (plural ? QStringLiteral("frames ") : QStringLiteral("frame ")) + where;
    } else {
        // The damaged frames, then those that may be made from them (decoded after them, before a
        // keyframe they are shown after), a few places of each.
        bool pluralDamaged = false;
        const QString damagedPlaces = places(damaged, 3, pluralDamaged);
        const QString dependentPlaces = places(dependent, 3, plural);
        const QString dependents
            = QStringLiteral("%1 %2 may depend on ")
                  .arg(plural ? QStringLiteral("frames") : QStringLiteral("frame"), dependentPlaces);
        // Only dependent frames were added, so no damaged frame can be named.
        if (damaged.empty())
            where = dependents + QStringLiteral("a damaged picture");
        else
            where = QStringLiteral("%1 %2 %3 damaged; %4%5")
                        .arg(pluralDamaged ? QStringLiteral("frames") : QStringLiteral("frame"),
                             damagedPlaces,
                             pluralDamaged ? QStringLiteral("are") : QStringLiteral("is"),
                             dependents,
                             pluralDamaged ? QStringLiteral("them") : QStringLiteral("it"));
    }
    // The count is damaged frames plus dependent frames outside them, the same sum count() gives.
    QString text = QStringLiteral("%1 of %2 frames of %3 could not be %4 (%5).")
                       .arg(all)
                       .arg(total)
                       .arg(name, decoded ? QStringLiteral("decoded") : QStringLiteral("read"), where);
    if (withReason && !m_reason.isEmpty())
        text += u' ' + m_reason;
    return text;
}
