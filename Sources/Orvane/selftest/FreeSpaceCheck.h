#pragma once

#include "Orvane/batch/model/WriteBeside.h"

#include <QStringList>

#include <functional>
#include <optional>

class Report;

// Group 15 of the battery: the application's reading of a drive's free space (the figure the batch window
// holds against the engine's size estimate) against a second, independent reading of the same drive, for
// "/" and every mounted volume a user sees: those under /media, /run/media and /mnt (removable drives are
// mounted at /media/<user>/<label> or /run/media/<user>/<label>) and a drive mounted at /mnt itself.
class FreeSpaceCheck
{
public:
    // Where the group's places and readings come from. Tests replace single members; a member left empty
    // falls back to the real system.
    struct Sources
    {
        // The folders of every mounted volume, in mount order; by default what the system's storage
        // information lists.
        std::function<QStringList()> mountPoints;
        // The folders under which a mounted volume is one a user sees; by default /media, /run/media and
        // /mnt.
        QStringList userFolders;
        // The folders at which a mounted volume is one a user sees (`mount /dev/sdb1 /mnt`); by default
        // /mnt.
        QStringList userMountPoints;
        // The second reading: bytes available to this user on the volume holding the path, none when it
        // cannot be read; by default the system's storage information.
        std::function<std::optional<qint64>(const QString &path)> otherReading;
        // The application's reading, through WriteBeside::freeSpace; by default the real file system.
        WriteBeside::FileSystem application;
    };

    // "/" and then every mount point that is one of the user mount points or lies below one of the user
    // folders, in mount order, without those whose path below that folder has a component beginning
    // with ".", each once.
    static QStringList volumes(const Sources &sources = {});

    // Writes the line and the failures; gives the failures. A volume fails when the application reads
    // nothing, or less than half the other reading (halved in whole bytes); a higher reading passes,
    // however much higher.
    static QStringList run(Report &report, const Sources &sources = {});
};
