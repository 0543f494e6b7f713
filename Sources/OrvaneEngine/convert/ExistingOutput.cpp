#include "ExistingOutput.h"

#include "core/FolderEntries.h"
#include "media/PathCheck.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The number of the frame named "<base><number>.tga", the number from 1 written as the output writes it:
// padded to `digits` digits; none for any other name.
std::optional<qlonglong> frameNumberOf(const QString &entry, const QString &base, int digits)
{
    const QLatin1String suffix(".tga");
    if (!entry.startsWith(base) || !entry.endsWith(suffix))
        return std::nullopt;
    const QString number = entry.mid(base.size(), entry.size() - base.size() - suffix.size());
    bool ok = false;
    const qlonglong value = number.toLongLong(&ok);
    if (!ok || value < 1 || QStringLiteral("%1").arg(value, digits, 10, QChar(u'0')) != number)
        return std::nullopt;
    return value;
}

// What file managers leave in a folder that was only looked at: such files belong to the folder.
bool isBrowsingLeftover(const QString &entry)
{
    return entry == QLatin1String(".DS_Store") || entry.startsWith(QLatin1String("._"))
           || entry.compare(QLatin1String("Thumbs.db"), Qt::CaseInsensitive) == 0
           || entry.compare(QLatin1String("desktop.ini"), Qt::CaseInsensitive) == 0
           || entry == QLatin1String(".directory");
}

// Whether the plain file `entry` of a folder output is the output's own: one of its frames, or what a
// file manager left beside them.
bool isOwnEntry(const QByteArray &entry, const QString &base, int digits)
{
    const std::optional<QString> decoded = PathCheck::decodedName(entry);
    return digits > 0 && decoded
           && (frameNumberOf(*decoded, base, digits).has_value() || isBrowsingLeftover(*decoded));
}

// "a named pipe", "a socket", "a device": what stands at a name when it is neither a file nor a folder.
const char *specialKind(mode_t mode)
{
    return S_ISFIFO(mode)                   ? "a named pipe"
           : S_ISSOCK(mode)                 ? "a socket"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                            : nullptr;
}

struct Contents
{
    bool readable = false;
    qsizetype entries = 0;
    QStringList foreign; // shown names, folders with a closing "/"
};

// The entries of the folder `name` in `dirFd` that are not frames named by `base` and `digits` (all of
// them when `digits` is 0).
Contents contentsOf(int dirFd, const QByteArray &name, const QString &base, int digits)
{
    Contents contents;
    const std::optional<QList<FolderEntries::Entry>> entries = FolderEntries::read(dirFd, name);
    if (!entries)
        return contents;
    contents.readable = true;
    contents.entries = entries->size();
    for (const FolderEntries::Entry &entry : *entries) {
        if (entry.plainFile && isOwnEntry(entry.name, base, digits))
            continue;
        contents.foreign.append(PathCheck::shownName(entry.name)
                                + (entry.folder ? QStringLiteral("/") : QString()));
    }
    return contents;
}

// "a.txt", "a.txt and b.txt", "a.txt, b.txt and c.txt", "a.txt, b.txt, c.txt and 4 more".
QString listedNames(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    constexpr qsizetype shown = 3;
    if (names.size() > shown)
        return names.first(shown).join(QStringLiteral(", "))
               + QStringLiteral(" and %1 more").arg(names.size() - shown);
    if (names.size() == 1)
        return names.first();
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

} // namespace

namespace {

// Why the thing `st`, whose folder contents (when it is one) are the entry `entry` of `dirFd`, may not be
// replaced by the output of `format` called `name`.
std::optional<QString> obstacleFor(const struct stat &st,
                                   int dirFd,
                                   const QByteArray &entry,
                                   const QString &name,
                                   const OutputFormat &format)
{
    if (S_ISLNK(st.st_mode))
        return std::nullopt;
    const bool folderOutput = format.frameDigits() > 0;
    // Nobody opens a pipe, socket or device at an output's name: it was not written by an output.
    if (const char *kind = specialKind(st.st_mode))
        return QStringLiteral("%1 is already there as %2").arg(name, QLatin1String(kind));
    if (!S_ISDIR(st.st_mode)) {
        if (folderOutput)
            return QStringLiteral("%1 is already there as a file").arg(name);
        return std::nullopt;
    }
    const Contents contents = contentsOf(dirFd, entry, format.frameBase(name), format.frameDigits());
    if (!contents.readable)
        return QStringLiteral("%1 is already there as a folder whose contents Orvane cannot read").arg(name);
    if (folderOutput) {
        if (contents.foreign.isEmpty()) {
            // An earlier output the user protected cannot be removed whole once it is moved aside: it is
            // not replaced at all.
            if (::faccessat(dirFd, entry.constData(), W_OK | X_OK, AT_EACCESS) != 0)
                return QStringLiteral("%1 is already there as a read-only folder").arg(name);
            return std::nullopt;
        }
        return QStringLiteral("%1 is already there as a folder holding %2, %3")
            .arg(name,
                 listedNames(contents.foreign),
                 contents.foreign.size() == 1 ? QStringLiteral("which is not a frame of this output")
                                              : QStringLiteral("which are not frames of this output"));
    }
    if (contents.entries == 0)
        return QStringLiteral("%1 is already there as an empty folder").arg(name);
    return QStringLiteral("%1 is already there as a folder holding %2")
        .arg(name, listedNames(contents.foreign));
}

} // namespace

std::optional<QString> ExistingOutput::obstacle(int dirFd,
                                                const QString &name,
                                                const OutputFormat &format,
                                                const QByteArray &standsAs)
{
    const QByteArray entry = standsAs.isEmpty() ? QFile::encodeName(name) : standsAs;
    struct stat st;
    if (::fstatat(dirFd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return obstacleFor(st, dirFd, entry, name, format);
}

std::optional<QString>
ExistingOutput::obstacleOfHeld(int heldFd, const QString &name, const OutputFormat &format)
{
    struct stat st;
    if (::fstat(heldFd, &st) != 0)
        return std::nullopt;
    return obstacleFor(st, heldFd, QByteArrayLiteral("."), name, format);
}

std::optional<QString>
ExistingOutput::obstacle(const QString &dest, const QString &name, const OutputFormat &format)
{
    const int dirFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return std::nullopt;
    std::optional<QString> found = obstacle(dirFd, name, format);
    ::close(dirFd);
    return found;
}

bool ExistingOutput::standsWhole(int dirFd,
                                 const QByteArray &entry,
                                 const QString &name,
                                 const OutputFormat &format)
{
    struct stat st;
    if (::fstatat(dirFd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const int digits = format.frameDigits();
    if (digits == 0)
        return S_ISREG(st.st_mode) && st.st_size > 0;
    if (!S_ISDIR(st.st_mode))
        return false;
    const QString base = format.frameBase(name);
    const std::optional<QList<FolderEntries::Entry>> entries = FolderEntries::read(dirFd, entry);
    if (!entries)
        return false;
    QList<qlonglong> numbers;
    for (const FolderEntries::Entry &item : *entries) {
        const std::optional<QString> decoded = PathCheck::decodedName(item.name);
        if (!item.plainFile || !decoded)
            continue;
        if (const std::optional<qlonglong> number = frameNumberOf(*decoded, base, digits))
            numbers.append(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != i + 1)
            return false;
    }
    return !numbers.isEmpty();
}

QStringList
ExistingOutput::removeOwn(int dirFd, const QByteArray &entry, const QString &name, const OutputFormat &format)
{
    const QString base = format.frameBase(name);
    const int digits = format.frameDigits();
    const int fd = ::openat(dirFd, entry.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QStringList kept;
    const std::optional<QList<FolderEntries::Entry>> entries = FolderEntries::read(fd, ".");
    for (const FolderEntries::Entry &item : entries.value_or(QList<FolderEntries::Entry>())) {
        if (item.plainFile && isOwnEntry(item.name, base, digits)
            && (::unlinkat(fd, item.name.constData(), 0) == 0 || errno == ENOENT))
            continue;
        kept.append(PathCheck::shownName(item.name) + (item.folder ? QStringLiteral("/") : QString()));
    }
    ::close(fd);
    if (!entries)
        kept.append(QStringLiteral("what Orvane cannot read"));
    else if (::unlinkat(dirFd, entry.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return {};
    else if (kept.isEmpty())
        kept.append(QStringLiteral("what came into it meanwhile")); // arrived after the read
    return kept;
}

QString ExistingOutput::someNames(const QStringList &names)
{
    return listedNames(names);
}
