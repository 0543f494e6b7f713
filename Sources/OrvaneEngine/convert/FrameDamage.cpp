#include "FrameDamage.h"

#include <QStringList>

#include <algorithm>

void FrameDamage::add(int64_t frame, const QString &reason)
{
    addRange(frame, frame + 1, reason);
}

void FrameDamage::addRange(int64_t first, int64_t end, const QString &reason)
{
    if (end <= first)
        return;
    m_ranges.emplace_back(first, end);
    if (first < m_reasonFrame) {
        m_reasonFrame = first;
        m_reason = reason;
    }
}

std::vector<std::pair<int64_t, int64_t>> FrameDamage::merged() const
{
    std::vector<std::pair<int64_t, int64_t>> ranges = m_ranges;
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto &range : ranges) {
        if (!out.empty() && range.first <= out.back().second)
            out.back().second = std::max(out.back().second, range.second);
        else
            out.push_back(range);
    }
    return out;
}

int64_t FrameDamage::count() const
{
    int64_t n = 0;
    for (const auto &[first, end] : merged())
        n += end - first;
    return n;
}

QString FrameDamage::message(const QString &name, int64_t total, bool decoded, bool withReason) const
{
    if (total <= 1 && !m_reason.isEmpty())
        return m_reason;
    // A long list of places is cut after a few: the count says how many there are in all.
    constexpr size_t listed = 5;
    const std::vector<std::pair<int64_t, int64_t>> ranges = merged();
    QStringList places;
    int64_t placed = 0;
    for (size_t i = 0; i < std::min(listed, ranges.size()); ++i) {
        const auto [first, end] = ranges[i];
        places.append(end - first == 1 ? QString::number(first + 1)
                                       : QStringLiteral("%1–%2").arg(first + 1).arg(end));
        placed += end - first;
    }
    const int64_t damaged = count();
    QString where;
    if (placed < damaged)
        where = places.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(damaged - placed);
    else if (places.size() > 1)
        where = places.mid(0, places.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
                + places.last();
    else
        where = places.join(QString());
    const bool one = damaged == 1 && ranges.size() == 1;
    QString text = QStringLiteral("%1 of %2 frames of %3 could not be %4 (%5 %6).")
                       .arg(damaged)
                       .arg(total)
                       .arg(name,
                            decoded ? QStringLiteral("decoded") : QStringLiteral("read"),
                            one ? QStringLiteral("frame") : QStringLiteral("frames"),
                            where);
    if (withReason && !m_reason.isEmpty())
        text += u' ' + m_reason;
    return text;
}
