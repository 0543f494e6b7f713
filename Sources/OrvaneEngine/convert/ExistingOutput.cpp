#include "ExistingOutput.h"

#include "core/FolderEntries.h"
#include "media/PathCheck.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "<base><number>.tga", the number from 1 written as the output writes it: padded to `digits` digits.
bool isFrameName(const QString &entry, const QString &base, int digits)
{
    const QLatin1String suffix(".tga");
    if (!entry.startsWith(base) || !entry.endsWith(suffix))
        return false;
    const QString number = entry.mid(base.size(), entry.size() - base.size() - suffix.size());
    bool ok = false;
    const qlonglong value = number.toLongLong(&ok);
    return ok && value >= 1 && QStringLiteral("%1").arg(value, digits, 10, QChar(u'0')) == number;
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
        const std::optional<QString> decoded = PathCheck::decodedName(entry.name);
        if (digits > 0 && entry.plainFile && decoded && isFrameName(*decoded, base, digits))
            continue;
        contents.foreign.append(PathCheck::shownName(entry.name)
                                + (entry.folder ? QStringLiteral("/") : QString()));
    }
    return contents;
}

// "a.txt", "a.txt and b.txt", "a.txt, b.txt and c.txt", "a.txt, b.txt, c.txt and 4 more".
QString someNames(QStringList names)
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

std::optional<QString> ExistingOutput::obstacle(int dirFd,
                                                const QString &name,
                                                const OutputFormat &format,
                                                const QByteArray &standsAs)
{
    const QByteArray entry = standsAs.isEmpty() ? QFile::encodeName(name) : standsAs;
    struct stat st;
    if (::fstatat(dirFd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
        return std::nullopt;
    const bool folderOutput = format.frameDigits() > 0;
    if (!S_ISDIR(st.st_mode)) {
        if (folderOutput)
            return QStringLiteral("%1 is already there as a file").arg(name);
        return std::nullopt;
    }
    const Contents contents = contentsOf(dirFd, entry, format.frameBase(name), format.frameDigits());
    if (!contents.readable)
        return QStringLiteral("%1 is already there as a folder whose contents Orvane cannot read").arg(name);
    if (folderOutput) {
        if (contents.foreign.isEmpty())
            return std::nullopt;
        return QStringLiteral("%1 is already there as a folder holding %2, %3")
            .arg(name,
                 someNames(contents.foreign),
                 contents.foreign.size() == 1 ? QStringLiteral("which is not a frame of this output")
                                              : QStringLiteral("which are not frames of this output"));
    }
    if (contents.entries == 0)
        return QStringLiteral("%1 is already there as an empty folder").arg(name);
    return QStringLiteral("%1 is already there as a folder holding %2")
        .arg(name, someNames(contents.foreign));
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
