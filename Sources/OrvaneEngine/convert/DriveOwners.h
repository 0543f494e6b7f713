#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

// What DestinationDrive learnt of a mounted drive (the owner it gives what this engine makes there, and
// whether it keeps modes), kept for the engine's life so that each drive is learnt from once. Learning
// makes a file in a destination, which wakes whatever watches that folder (the window checks the names
// again at each change it sees there): were it learnt at every check, a check that finds nothing new
// would change the destination, and the window would check again without end.
//
// A drive is known again by its device number and the mount it is reached through, and only while it
// stays mounted: what is kept for it is watched (inotify on the folder it was learnt in, which holds
// neither the drive nor the folder), and dropped as soon as that watch ends, when the drive is unmounted
// or that folder is removed. Another drive mounted at the same place later, even under the same numbers
// (a stick plugged in again, a drive served in user space mounted anew with other options), is so
// learnt afresh. Where no watch can be had (no inotify left, a folder this user may not read), nothing
// is kept and the drive is learnt from at each look, as before. At most `capacity` drives are kept; the
// one learnt longest ago makes room. Any thread: one store for the process, behind a mutex.
class DriveOwners
{
public:
    struct Owner
    {
        uid_t uid = 0;
        bool modesKept = true;
    };
    static constexpr int capacity = 64;

    DriveOwners() = delete;

    // What was learnt of the drive holding the folder open as `folderFd`, while it is still mounted as
    // it was then; nothing otherwise.
    static std::optional<Owner> known(int folderFd);
    // Keeps `owner`, learnt in the folder open as `folderFd` (at `path`), for its drive.
    static void keep(int folderFd, const QString &path, Owner owner);
};
