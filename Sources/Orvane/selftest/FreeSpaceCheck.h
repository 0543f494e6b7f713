#pragma once

#include <QStringList>

#include <functional>
#include <optional>

class Report;

// Group 15 of the battery: the application's reading of a drive's free space (the figure the batch window
// holds against the engine's size estimate) against the file system's own statistics, for "/" and every
// mount a user would see under /media, /mnt and /run/media/<user>.
class FreeSpaceCheck
{
public:
    // "/" and then the visible entries of /media, /mnt and /run/media/<user>, in that order, each
    // folder's entries in the order its listing gives them.
    static QStringList volumes();
    // statvfs's f_bavail × f_frsize for the path; none when statvfs fails or the product does not fit.
    static std::optional<qint64> expectedFree(const QString &path);

    // Writes the line and the failures; gives the failures.
    static QStringList run(Report &report);
};
