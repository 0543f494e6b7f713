/*
 * Reads a file's inode number, birth time and file-system handle through statx and
 * name_to_handle_at, writes them as one line of text, reads that line back, and compares two
 * identities. of() builds an identity from disk and fromText() rebuilds one from what text()
 * wrote. against() then judges two of them as same, different or unknown, with bornApartFrom() as
 * its birth-time test.
 */
#include "FileIdentity.h"

#include <QList>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Longer handles are not kept: the record's fields have a fixed width, and the drives that matter give
// 8 to 40 bytes.
constexpr unsigned int longestHandle = 64;

// Gives "<type>:<hex>" for the entry, for example type 1 with an 8-byte handle gives "1:" and 16
// hex digits; empty when the call fails or the handle is longer than longestHandle. The kernel
// writes the handle past the file_handle header, so the buffer leaves MAX_HANDLE_SZ bytes after
// it.
QByteArray handleOf(int dirFd, const char *entry)
{
    struct
    {
        file_handle head;
        unsigned char bytes[MAX_HANDLE_SZ];
    } handle {};
    // The room offered to the kernel; on success the field holds the handle's real length.
    handle.head.handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    // An empty entry names dirFd itself, which the call accepts only with AT_EMPTY_PATH.
    const int flags = *entry == '\0' ? AT_EMPTY_PATH : 0;
    if (::name_to_handle_at(dirFd, entry, &handle.head, &mountId, flags) != 0
        || handle.head.handle_bytes > longestHandle)
        return {};
    return QByteArray::number(handle.head.handle_type) + ':'
           + QByteArray(reinterpret_cast<const char *>(handle.head.f_handle), int(handle.head.handle_bytes))
                 .toHex();
}

} // namespace

std::optional<FileIdentity> FileIdentity::of(int dirFd, const char *entry)
{
    struct statx st;
    const int flags = AT_SYMLINK_NOFOLLOW | (*entry == '\0' ? AT_EMPTY_PATH : 0);
    // Without an inode number there is no identity; a birth time is optional and kept only where
    // the mask reports one.
    if (::statx(dirFd, entry, flags, STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_INO))
        return std::nullopt;
    FileIdentity id;
    id.m_inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME) {
        id.m_hasBirth = true;
        id.m_birthSeconds = st.stx_btime.tv_sec;
        id.m_birthNanoseconds = st.stx_btime.tv_nsec;
    }
    // An empty handle stays empty here, and text() writes it as "-".
    id.m_handle = handleOf(dirFd, entry);
    return id;
}

bool FileIdentity::sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray FileIdentity::text() const
{
    QByteArray text = QByteArray::number(m_inode) + ' ';
    // fromText reads the nanoseconds back as an integer, so "5.000000042" is 42 nanoseconds either
    // way; the padding keeps the text a plain decimal.
    text += m_hasBirth ? QByteArray::number(m_birthSeconds) + '.'
                             + QByteArray::number(m_birthNanoseconds).rightJustified(9, '0')
                       : QByteArray("-");
    text += ' ' + (m_handle.isEmpty() ? QByteArray("-") : m_handle);
    return text;
}

std::optional<FileIdentity> FileIdentity::fromText(const QByteArray &text, bool &ok)
{
    // simplified() collapses runs of whitespace, so the split gives exactly one part per field; a
    // lone "-" is no identity and still ok.
    const QList<QByteArray> parts = text.simplified().split(' ');
    ok = true;
    if (parts.size() == 1 && parts[0] == "-")
        return std::nullopt;
    FileIdentity id;
    // Two parts are a record written without a handle.
    ok = parts.size() == 2 || parts.size() == 3;
    if (ok)
        id.m_inode = parts[0].toULongLong(&ok);
    if (ok && parts[1] != "-") {
        const QList<QByteArray> birth = parts[1].split('.');
        bool secondsOk = false;
        bool nanosecondsOk = false;
        ok = birth.size() == 2;
        if (ok) {
            id.m_birthSeconds = birth[0].toLongLong(&secondsOk);
            id.m_birthNanoseconds = birth[1].toUInt(&nanosecondsOk);
            ok = secondsOk && nanosecondsOk;
        }
        id.m_hasBirth = true;
    }
    if (ok && parts.size() == 3 && parts[2] != "-") {
        const qsizetype colon = parts[2].indexOf(':');
        // A handle needs text both before and after its colon.
        ok = colon > 0 && parts[2].size() > colon + 1;
        id.m_handle = parts[2];
    }
    if (!ok)
        return std::nullopt;
    return id;
}

FileIdentity::Match FileIdentity::against(const FileIdentity &other, bool inodesLast) const
{
    // Where inode numbers may be renumbered between mounts, nothing is compared at all.
    if (!inodesLast)
        return Match::unknown;
    // Any one disagreement proves two files: other inodes, two known but unequal birth times, or
    // two present but unequal handles.
    if (m_inode != other.m_inode || bornApartFrom(other)
        || (!m_handle.isEmpty() && !other.m_handle.isEmpty() && m_handle != other.m_handle))
        return Match::different;
    // Equal inodes prove the same file only when a birth time or a handle is on both sides; equal
    // inodes with a birth time on one side and a handle on the other only stay unknown.
    if ((m_hasBirth && other.m_hasBirth) || (!m_handle.isEmpty() && !other.m_handle.isEmpty()))
        return Match::same;
    return Match::unknown;
}

bool FileIdentity::bornApartFrom(const FileIdentity &other) const
{
    return m_hasBirth && other.m_hasBirth
           && (m_birthSeconds != other.m_birthSeconds || m_birthNanoseconds != other.m_birthNanoseconds);
}
