#include "FolderEntries.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QList<FolderEntries::Entry>> FolderEntries::read(int dirFd, const QByteArray &name)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    QList<Entry> entries;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        // Only where the file system does not say: a folder of thousands of frames reads in one pass.
        if (type == DT_UNKNOWN && ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        entries.append({QByteArray(entry->d_name), type == DT_DIR, type == DT_REG});
    }
    ::closedir(dir);
    return entries;
}

void FolderEntries::removeTree(int dirFd, const QByteArray &name)
{
    if (::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT)
        return;
    // Read again until it is empty: a writer still at work may add to it meanwhile (it gives up after
    // a few rounds).
    for (int round = 0; round < 4; ++round) {
        const int fd = ::openat(dirFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        const auto entries = read(fd, ".");
        for (const Entry &entry : entries.value_or(QList<Entry>()))
            removeTree(fd, entry.name);
        ::close(fd);
        if (!entries || ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 || errno != ENOTEMPTY)
            return;
    }
}
