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
    // Frame `frame` (from 0) could not be made, for `reason` (a sentence naming the file).
    void add(int64_t frame, const QString &reason);
    // Frames from `first` up to but not including `end`.
    void addRange(int64_t first, int64_t end, const QString &reason);

    bool isEmpty() const { return m_ranges.empty(); }
    // How many different frames are damaged.
    int64_t count() const;
    // "<k> of <total> frames of <name> could not be decoded (frames 77–114)." (`decoded` false: "could
    // not be read"), with frames counted from 1 and the earliest reason after it when `withReason`.
    // A source of one frame gives its reason alone.
    QString message(const QString &name, int64_t total, bool decoded, bool withReason) const;

private:
    std::vector<std::pair<int64_t, int64_t>> merged() const;

    std::vector<std::pair<int64_t, int64_t>> m_ranges; // [first, end)
    int64_t m_reasonFrame = INT64_MAX;
    QString m_reason;
};
