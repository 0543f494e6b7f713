#pragma once

#include <QByteArray>

#include <optional>

struct stat;

// What a file is, for as long as it lives on its drive: its inode number and, where the drive gives
// them, what tells a later file that reuses that number apart: its birth time, and the handle the file
// system gives it (which holds the inode's generation). Unlike a device number these survive the drive
// being mounted again, and a copy of a file does not share them. Written into a run's record and read
// back from it. Plain value type, any thread.
class FileIdentity
{
public:
    // What two identities prove.
    enum class Match {
        same, // the same file
        different, // two files
        unknown, // nothing tells: a number that may have been reused, or a drive that numbers anew
    };

    // The identity of the entry `entry` of `dirFd` (not followed when it is a link); of `dirFd` itself
    // for "". Nothing when it cannot be looked at.
    static std::optional<FileIdentity> of(int dirFd, const char *entry);
    // Whether `a` and `b`, both looked at while the files are open, are one file.
    static bool sameFile(const struct stat &a, const struct stat &b);

    // "<inode> <seconds>.<nanoseconds> <type>:<handle in hex>", "-" for a part the drive does not give;
    // at most `textWidth` bytes.
    QByteArray text() const;
    static constexpr int textWidth = 20 + 1 + 30 + 1 + 10 + 1 + 2 * 64;
    // Reads text(), also without its handle (records of the build before); "-" is no identity. False in
    // `ok` for text that is neither.
    static std::optional<FileIdentity> fromText(const QByteArray &text, bool &ok);

    // Whether this is the file `other` names. Only on a drive whose inode numbers last from one mount to
    // the next (`inodesLast`) can it be proven: the same number with the same birth time or handle is
    // the same file, another number another file; the same number with nothing else to tell is unknown.
    Match against(const FileIdentity &other, bool inodesLast) const;
    // Whether the two were born at different times, where both birth times are known.
    bool bornApartFrom(const FileIdentity &other) const;

private:
    quint64 m_inode = 0;
    bool m_hasBirth = false;
    qint64 m_birthSeconds = 0;
    quint32 m_birthNanoseconds = 0;
    QByteArray m_handle; // "<type>:<hex>", empty where the drive gives none
};
