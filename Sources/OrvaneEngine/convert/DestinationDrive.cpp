#include "DestinationDrive.h"

#include "DriveOwners.h"
#include "FileIdentity.h"
#include "PrivateFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Whether the drive holding `fd` keeps a file's inode number from one mount to the next.
bool keepsInodeNumbers(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x5346544eUL: // NTFS
    case 0x7366746eUL: // NTFS (ntfs3)
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC: return false;
    default: return true;
    }
}

} // namespace

DestinationDrive::DestinationDrive(int destFd, const QString &dest)
    : m_destFd(destFd)
    , m_dest(dest)
    , m_inodesLast(keepsInodeNumbers(destFd))
    , m_owner(::geteuid())
{ }

bool DestinationDrive::isOwn(const struct stat &st)
{
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return true;
    learnOwner();
    return st.st_uid == m_owner && (!m_modesKept || (st.st_mode & 077) == 0);
}

// A file made new under a private folder's name, locked while it lives so that a look for what dead
// engines left never takes it for theirs; should this engine die before it is removed, that look removes
// it (an empty file of this user's at such a name that nobody holds). What it tells is kept for the
// drive; what nothing could be made for is not, so that it is learnt once something can be.
void DestinationDrive::learnOwner()
{
    if (m_learnt)
        return;
    m_learnt = true;
    if (const std::optional<DriveOwners::Owner> known = DriveOwners::known(m_destFd)) {
        m_owner = known->uid;
        m_modesKept = known->modesKept;
        return;
    }
    const QByteArray entry = PrivateFolder::newEntryName();
    const int fd
        = ::openat(m_destFd, entry.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Nothing can be made here: only what shows this user's own, private, is.
    if (fd < 0)
        return;
    ::flock(fd, LOCK_EX);
    ::fchmod(fd, 0600);
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        m_owner = st.st_uid;
        m_modesKept = (st.st_mode & 07777) == 0600;
        DriveOwners::keep(m_destFd, m_dest, {m_owner, m_modesKept});
    }
    struct stat named;
    if (::fstatat(m_destFd, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && FileIdentity::sameFile(named, st))
        ::unlinkat(m_destFd, entry.constData(), 0);
    ::close(fd);
}

const QByteArray &DestinationDrive::place()
{
    if (m_place)
        return *m_place;
    m_place = QByteArray();
    const QString canonical = QFileInfo(m_dest).canonicalFilePath();
    struct stat st;
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return *m_place;
    // The top of the drive: the last folder up the path that is still on it.
    const QByteArray path = QFile::encodeName(canonical);
    QByteArray top = path;
    while (top != "/") {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash > 0 ? top.left(slash) : QByteArray("/");
        struct stat above;
        if (::stat(parent.constData(), &above) != 0 || above.st_dev != st.st_dev)
            break;
        top = parent;
    }
    m_place = top == "/" ? path : path.mid(top.size());
    if (m_place->isEmpty())
        m_place = QByteArray("/");
    return *m_place;
}

bool DestinationDrive::samePlace(const QByteArray &a, const QByteArray &b, const QByteArray &entry) const
{
    if (a == b)
        return true;
    if (QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) != 0)
        return false;
    // The entry under its name in the other case: the same entry where the drive folds case, nothing (or
    // another entry) where it does not. A drive served in user space may number each name it was asked
    // for anew, so it is told by what the entry shows rather than by its number.
    QByteArray other = entry;
    for (char &c : other)
        c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c)))
                                                        : char(std::toupper(static_cast<unsigned char>(c)));
    struct stat named;
    struct stat folded;
    return other != entry && ::fstatat(m_destFd, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && ::fstatat(m_destFd, other.constData(), &folded, AT_SYMLINK_NOFOLLOW) == 0
           && named.st_mode == folded.st_mode && named.st_size == folded.st_size
           && named.st_mtim.tv_sec == folded.st_mtim.tv_sec && named.st_mtim.tv_nsec == folded.st_mtim.tv_nsec
           && named.st_ctim.tv_sec == folded.st_ctim.tv_sec
           && named.st_ctim.tv_nsec == folded.st_ctim.tv_nsec;
}
