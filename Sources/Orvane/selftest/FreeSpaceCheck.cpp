/*
 * Compares the application's free-space reading for each user-visible volume with a second reading
 * from the system's storage information. volumes builds the list from mount points, user folders
 * and user mount points, each of which can be replaced through Sources. run then takes both
 * figures per volume and writes one group line plus a detail for each failure.
 */
#include "FreeSpaceCheck.h"
#include "Report.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

QStringList systemMountPoints()
{
    QStringList points;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        points << volume.rootPath();
    return points;
}

std::optional<qint64> systemReading(const QString &path)
{
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady())
        return std::nullopt;
    return volume.bytesAvailable();
}

// The part of `path` below `folder`, or none when it does not lie below it.
std::optional<QString> below(const QString &path, const QString &folder)
{
    // With folder /media the root is /media/, so /media/u/USB gives u/USB, while /media and
    // /media/ themselves give none.
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!path.startsWith(root) || path.size() == root.size())
        return std::nullopt;
    return path.mid(root.size());
}

bool hidden(const QString &relative)
{
    // Any component starting with a dot hides the volume, e.g. u/.cache; empty parts from doubled
    // slashes are skipped.
    for (const QString &name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (name.startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}

QString volumeName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // The last path component, e.g. USB for /media/u/USB; the root has none and shows as /.
    return name.isEmpty() ? QStringLiteral("/") : name;
}

} // namespace

QStringList FreeSpaceCheck::volumes(const Sources &sources)
{
    const QStringList userFolders
        = sources.userFolders.isEmpty()
              ? QStringList {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")}
              : sources.userFolders;
    const QStringList userMountPoints
        = sources.userMountPoints.isEmpty() ? QStringList {QStringLiteral("/mnt")} : sources.userMountPoints;
    const QStringList points = sources.mountPoints ? sources.mountPoints() : systemMountPoints();
    // Root always comes first, so a mount point that cleans to / is dropped as a duplicate below.
    QStringList list {QStringLiteral("/")};
    for (const QString &point : points) {
        const QString path = QDir::cleanPath(point);
        if (list.contains(path))
            continue;
        // A volume mounted exactly at a user mount point is kept without the hidden-name test.
        if (std::any_of(userMountPoints.cbegin(), userMountPoints.cend(), [&](const QString &folder) {
                return QDir::cleanPath(folder) == path;
            })) {
            list << path;
            continue;
        }
        for (const QString &folder : userFolders) {
            const std::optional<QString> relative = below(path, QDir::cleanPath(folder));
            if (relative && !hidden(*relative)) {
                list << path;
                break;
            }
        }
    }
    return list;
}

QStringList FreeSpaceCheck::run(Report &report, const Sources &sources)
{
    const auto other = sources.otherReading ? sources.otherReading : systemReading;
    QStringList failures;
    QStringList entries;
    for (const QString &path : volumes(sources)) {
        const std::optional<qint64> expected = other(path);
        // A volume the second reading cannot read, or reads as zero, is left out entirely: no
        // entry and no failure.
        if (!expected || *expected <= 0)
            continue;
        const auto read = WriteBeside::freeSpace(QUrl::fromLocalFile(path), sources.application);
        const QString says = QStringLiteral(", the system says ") + WriteBeside::readable(*expected);
        if (!read) {
            failures << path + QStringLiteral(": read nothing") + says;
            continue;
        }
        // Integer halving: with 5 bytes expected the bound is 2, so 2 passes and 1 fails. A low
        // reading still gets its entry.
        if (*read < *expected / 2)
            failures << path + QStringLiteral(": read ") + WriteBeside::readable(*read) + says;
        entries << volumeName(path) + QLatin1Char(' ') + WriteBeside::readable(*read);
    }
    report.group(QStringLiteral("free space"),
                 QStringLiteral("%1 volume(s): ").arg(entries.size()) + entries.join(QStringLiteral(", ")));
    report.details(failures);
    return failures;
}
