#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// The frames of one row's source that could not be read or decoded, and the reason given for the
// earliest of them, gathered while the row runs so that its error names them all. Plain value; the
// pipeline guards it while several threads read.
class FrameDamage
{
public:
    // Frame `frame` (from 0) could not be made, for `reason` (a sentence naming the file). `dependent`:
    // its picture came out whole but may be made from a damaged picture, which is named apart.
    void add(int64_t frame, const QString &reason, bool dependent = false);
    // Frames from `first` up to but not including `end`.
    void addRange(int64_t first, int64_t end, const QString &reason);

    bool isEmpty() const { return m_ranges.empty() && m_dependent.empty(); }
    // How many different frames are damaged or depend on damage.
    int64_t count() const;
    // "<k> of <total> frames of <name> could not be decoded (frames 77–114)." (`decoded` false: "could
    // not be read"), with frames counted from 1 and the earliest reason after it when `withReason`;
    // where frames depend on damaged pictures, "(frame 27 is damaged; frames 26, 29, 31 and 9 more may
    // depend on it)". A source of one frame gives its reason alone.
    QString message(const QString &name, int64_t total, bool decoded, bool withReason) const;

private:
    using Ranges = std::vector<std::pair<int64_t, int64_t>>;
    // The frames that depend on damage and are not damaged themselves.
    Ranges dependentOnly(const Ranges &damaged) const;

    Ranges m_ranges; // [first, end)
    std::vector<int64_t> m_dependent;
    int64_t m_reasonFrame = INT64_MAX;
    QString m_reason;
};
