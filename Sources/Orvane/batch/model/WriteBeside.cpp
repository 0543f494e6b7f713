/*
 * Answers the write-beside questions from paths alone. Each source URL is reduced to the
 * components of its parent folder, and those parents' volume ids must agree. The longest shared
 * prefix of components becomes the common parent, which is refused at "/" or at an excluded
 * top-level folder. Every file-system query goes through the matching FileSystem member when it is
 * set, and otherwise straight to POSIX stat, statvfs or access. readable() formats the byte counts
 * that WriteBesideCheck puts into its messages.
 */
#include "WriteBeside.h"

#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace {

std::optional<quint64> systemVolumeId(const QString &folder)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    // st_dev identifies the device the folder lives on, so two folders on one drive give equal
    // values.
    return quint64(info.st_dev);
}

std::optional<qint64> systemFreeBytes(const QString &path)
{
    struct statvfs info
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // f_bavail counts in units of f_frsize; when that is 0, f_bsize is used instead.
    const unsigned long long unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    const unsigned long long blocks = info.f_bavail;
    constexpr auto most = std::numeric_limits<qint64>::max();
    // The sum is clamped rather than allowed to overflow: a product past the qint64 range is
    // reported as the largest qint64.
    if (unit != 0 && blocks > (unsigned long long)most / unit)
        return most;
    return qint64(blocks * unit);
}

bool systemCanWrite(const QString &path)
{
    // access() checks against the process's real user and group ids.
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The path components of a plain absolute path: "/" first, then each non-empty name.
QStringList components(const QString &path)
{
    QStringList parts;
    // A relative path gets no "/" entry, so joined() gives it back as a relative path.
    if (path.startsWith(QLatin1Char('/')))
        parts.append(QStringLiteral("/"));
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(part);
    return parts;
}

QString joined(const QStringList &parts)
{
    if (parts.isEmpty())
        return {};
    // "/" is joined separately to avoid a double slash: ["/", "tmp", "a"] gives "/tmp/a".
    if (parts.first() != QStringLiteral("/"))
        return parts.join(QLatin1Char('/'));
    return QStringLiteral("/") + parts.mid(1).join(QLatin1Char('/'));
}

// The path without its last component, the way a URL drops it: "/tmp/a.mov" gives "/tmp", "/a.mov"
// gives "/".
QString parentPath(const QString &path)
{
    QStringList parts = components(path);
    // An empty path and "/" come back unchanged, so parentPath("/") is "/"; writable() relies on
    // this to end its climb.
    if (parts.size() <= 1)
        return joined(parts);
    parts.removeLast();
    return joined(parts);
}

std::optional<quint64> volumeOf(const QString &folder, const WriteBeside::FileSystem &fs)
{
    // An empty std::function tests false, which selects the real file system.
    return fs.volumeId ? fs.volumeId(folder) : systemVolumeId(folder);
}

} // namespace

const WriteBeside::FileSystem &WriteBeside::system()
{
    // A function-local static is built once, on first use, and that initialisation is thread-safe.
    static const FileSystem real {systemVolumeId, systemFreeBytes, systemCanWrite};
    return real;
}

const QString &WriteBeside::folderName()
{
    static const QString name = QStringLiteral("Orvane");
    return name;
}

const QList<QString> &WriteBeside::excludedFolders()
{
    static const QList<QString> folders {
        QStringLiteral("/Volumes"),
        QStringLiteral("/System"),
        QStringLiteral("/Library"),
        QStringLiteral("/Users"),
        QStringLiteral("/private"),
        QStringLiteral("/home"),
        QStringLiteral("/media"),
        QStringLiteral("/mnt"),
        QStringLiteral("/run"),
        QStringLiteral("/run/media"),
        QStringLiteral("/srv"),
    };
    return folders;
}

bool WriteBeside::sameVolume(const QList<QUrl> &sources, const FileSystem &fs)
{
    std::optional<quint64> first;
    for (const QUrl &source : sources) {
        // The volume of the parent folder is asked, not the source itself.
        const auto id = volumeOf(parentPath(source.toLocalFile()), fs);
        // Sources whose drive cannot be read are skipped; the first readable one fixes the drive
        // that all later ones must match.
        if (!id)
            continue;
        if (first && *first != *id)
            return false;
        first = id;
    }
    return true;
}

std::optional<QUrl> WriteBeside::commonParent(const QList<QUrl> &sources, const FileSystem &fs)
{
    if (sources.isEmpty() || !sameVolume(sources, fs))
        return std::nullopt;
    // Example: /a/b/x.mov and /a/c/y.mov give [/, a, b] and [/, a, c], which share [/, a], so the
    // result is /a.
    QStringList shared = components(parentPath(sources.first().toLocalFile()));
    for (qsizetype i = 1; i < sources.size(); ++i) {
        const QStringList other = components(parentPath(sources.at(i).toLocalFile()));
        qsizetype same = 0;
        const qsizetype length = std::min(shared.size(), other.size());
        while (same < length && shared.at(same) == other.at(same))
            ++same;
        // The shared prefix only shrinks, so comparing each later source with the running prefix
        // is enough.
        shared = shared.mid(0, same);
    }
    // Size 1 is "/" alone; size 0 comes from an empty or relative path, such as a URL that is not
    // local.
    if (shared.size() <= 1)
        return std::nullopt;
    const QString path = joined(shared);
    // Only an exact match is refused: /Users is refused, while /Users/me is accepted.
    if (excludedFolders().contains(path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<QUrl> WriteBeside::destination(const QList<QUrl> &sources, const FileSystem &fs)
{
    const auto parent = commonParent(sources, fs);
    if (!parent)
        return std::nullopt;
    return QUrl::fromLocalFile(parent->toLocalFile() + QLatin1Char('/') + folderName());
}

std::optional<qint64> WriteBeside::freeSpace(const QUrl &folder, const FileSystem &fs)
{
    const QString path = folder.toLocalFile();
    const auto bytes = fs.freeBytes ? fs.freeBytes(path) : systemFreeBytes(path);
    // A negative count from a replaced function is treated as unknown.
    if (!bytes || *bytes < 0)
        return std::nullopt;
    return bytes;
}

bool WriteBeside::writable(const QUrl &url, const FileSystem &fs)
{
    QString path = url.toLocalFile();
    // The climb goes up parent by parent until something exists. Example: if /a/b/Orvane is
    // missing but /a/b exists, /a/b is the path asked.
    while (!path.isEmpty()) {
        if (QFileInfo::exists(path))
            return fs.canWrite ? fs.canWrite(path) : systemCanWrite(path);
        const QString parent = parentPath(path);
        // parentPath returns a root or a single relative name unchanged, which ends the climb when
        // nothing on the way exists.
        if (parent == path)
            return false;
        path = parent;
    }
    return false;
}

QString WriteBeside::readable(qint64 bytes)
{
    // Megabytes with one decimal, gigabytes with two, trailing zeros dropped; a count that would read
    // as 1000 MB or more reads in gigabytes.
    const QLocale locale;
    const auto text = [&locale](double value, int decimals, const QString &unit) {
        const double scale = std::pow(10.0, decimals);
        // Example: 1,500,000 bytes is 1.5 MB and reads "1.5 MB"; 2,000,000 bytes gives "2.0",
        // trimmed to "2 MB".
        value = std::round(value * scale) / scale;
        QString number = locale.toString(value, 'f', decimals);
        const QString point = locale.decimalPoint();
        if (decimals > 0) {
            while (number.endsWith(QLatin1Char('0')))
                number.chop(1);
            if (number.endsWith(point))
                number.chop(point.size());
        }
        // A tiny negative count such as -1 byte rounds to "-0.0", which the trim reduces to "-0".
        if (number == QStringLiteral("-0"))
            number = QStringLiteral("0");
        return number + QLatin1Char(' ') + unit;
    };
    const double megabytes = double(bytes) / 1e6;
    // The test uses the rounded value so that nothing reads "1000 MB". Example: 999,960,000 bytes
    // rounds to 1000.0 MB, so it goes to gigabytes, and 0.99996 GB rounds to "1 GB".
    if (std::abs(std::round(megabytes * 10.0) / 10.0) < 1000.0)
        return text(megabytes, 1, QStringLiteral("MB"));
    return text(double(bytes) / 1e9, 2, QStringLiteral("GB"));
}
