#include "PartialOutput.h"

#include "core/CommandError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool exists(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(path.toStdString(), ec).type()
               != std::filesystem::file_type::not_found
           && !ec;
}

// A hidden sibling of `name` in dest: the prefix and the name, or the prefix and a digest of the name
// when that would pass the longest name a folder entry can have, so any name that fits as the output
// also has a temporary.
QString hiddenName(const QString &prefix, const QString &name)
{
    constexpr qsizetype longestEntry = 255;
    const QString plain = prefix + name;
    if (QFile::encodeName(plain).size() <= longestEntry)
        return plain;
    return prefix
           + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

void PartialOutput::removeTree(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path.toStdString(), ec);
}

PartialOutput::PartialOutput(const QString &dest, const QString &name, bool folder)
    : m_dest(dest)
    , m_name(name)
    , m_temp(dest + u'/' + hiddenName(QStringLiteral(".orvane-partial-"), name))
    , m_final(dest + u'/' + name)
    , m_folder(folder)
{
    claim();
}

// The temporary is made afresh and held with an exclusive lock for this output's life. A temporary
// that another conversion holds (a second window or machine writing the same name into this folder) is
// left alone and the row fails; one that nobody holds was left by a run that died and is cleared.
void PartialOutput::claim()
{
    const QByteArray temp = QFile::encodeName(m_temp);
    // Modes as any new file or folder gets them, so the user's umask decides (a shared folder may want
    // group write).
    for (int attempt = 0; attempt < 8; ++attempt) {
        int descriptor = -1;
        bool made = false;
        if (m_folder) {
            made = ::mkdir(temp.constData(), 0777) == 0;
            if (made || errno == EEXIST)
                descriptor = ::open(temp.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else {
            descriptor = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            made = descriptor >= 0;
            if (!made && errno == EEXIST)
                descriptor = ::open(temp.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (descriptor < 0) {
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) {
                // Gone in the meantime, or an entry of the other kind: clear it and try again.
                removeTree(m_temp);
                continue;
            }
            if (m_folder)
                throw CommandError(QStringLiteral("Could not create the folder %1 in %2: %3.")
                                       .arg(m_name, m_dest, reason(errno)));
            throw CommandError(
                QStringLiteral("Could not create %1 in %2: %3.").arg(m_name, m_dest, reason(errno)));
        }
        // A file system without locks (some network shares) works as if every temporary were stale.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(descriptor);
            throw CommandError(
                QStringLiteral("%1 is being written by another conversion into the same folder").arg(m_name));
        }
        struct stat held
        {
        };
        struct stat there
        {
        };
        const bool stillThere = ::fstat(descriptor, &held) == 0 && ::lstat(temp.constData(), &there) == 0
                                && held.st_dev == there.st_dev && held.st_ino == there.st_ino;
        if (made && stillThere) {
            m_claim = descriptor;
            return;
        }
        // A stale temporary (ours to clear now that it is locked), or one replaced under us.
        if (stillThere)
            removeTree(m_temp);
        ::close(descriptor);
    }
    throw CommandError(
        QStringLiteral("Could not create %1 in %2: its temporary keeps changing.").arg(m_name, m_dest));
}

PartialOutput::~PartialOutput()
{
    if (!m_committed)
        removeTree(m_temp);
    if (m_claim >= 0)
        ::close(m_claim);
}

bool PartialOutput::commit()
{
    const QByteArray temp = QFile::encodeName(m_temp);
    const QByteArray final = QFile::encodeName(m_final);
    const bool replacing = exists(m_final);
    // A file replaces a file in one atomic step.
    if (!replacing || (!m_folder && !QFileInfo(m_final).isDir() && !QFileInfo(m_final).isSymLink())) {
        if (std::rename(temp.constData(), final.constData()) != 0)
            throw CommandError(
                QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(errno)));
        m_committed = true;
        return replacing;
    }
    // A folder (or an output of the other kind) is first moved aside, so it stays whole until the new
    // one is in place, and is put back when the move fails.
    const QString aside = m_dest + u'/' + hiddenName(QStringLiteral(".orvane-replaced-"), m_name);
    removeTree(aside);
    const QByteArray asideName = QFile::encodeName(aside);
    if (std::rename(final.constData(), asideName.constData()) != 0)
        throw CommandError(
            QStringLiteral("Could not replace the existing %1: %2.").arg(m_name, reason(errno)));
    if (std::rename(temp.constData(), final.constData()) != 0) {
        const int error = errno;
        std::rename(asideName.constData(), final.constData());
        throw CommandError(QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(error)));
    }
    m_committed = true;
    removeTree(aside);
    return true;
}
