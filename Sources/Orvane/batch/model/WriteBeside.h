#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Rules for writing the outputs into one folder beside the sources instead of into the destination: the
// folder's place, whether it can be written and how much room its drive has. Plain functions without
// shared state, callable from any thread; every call asks the file system afresh. Nothing here throws,
// creates a folder, resolves a symbolic link or tidies a path: paths are taken as they stand.
class WriteBeside
{
public:
    WriteBeside() = delete;

    // Where the answers about the file system come from. Tests replace single members; a member left
    // empty falls back to the real file system's answer.
    struct FileSystem
    {
        // Identity of the drive holding an existing folder (its st_dev); none when it cannot be read.
        std::function<std::optional<quint64>(const QString &folder)> volumeId;
        // Bytes an unprivileged writer may still use on the drive holding path (statvfs f_bavail ×
        // f_frsize); none when it cannot be read. A full drive gives 0.
        std::function<std::optional<qint64>(const QString &path)> freeBytes;
        // Whether an existing file or folder may be written by this process (access W_OK).
        std::function<bool(const QString &path)> canWrite;
    };

    // The real file system.
    static const FileSystem &system();

    // The name of the output folder made beside the sources: "Orvane".
    static const QString &folderName();

    // The deepest folder shared by the parent folders of all sources, or none: for no sources, for
    // sources on different drives, when they meet only at "/", and when the shared folder is exactly
    // one of the system's top-level folders (a folder inside one is accepted).
    static std::optional<QUrl> commonParent(const QList<QUrl> &sources, const FileSystem &fs = system());
    // commonParent with folderName() appended, or none.
    static std::optional<QUrl> destination(const QList<QUrl> &sources, const FileSystem &fs = system());
    // Whether the parent folders of all sources whose drive can be told lie on one drive (true for
    // an empty list, or when no drive can be told).
    static bool sameVolume(const QList<QUrl> &sources, const FileSystem &fs = system());
    // Free bytes of the drive holding folder; 0 for a full drive, none when it cannot be read (for
    // example when nothing exists at that path).
    static std::optional<qint64> freeSpace(const QUrl &folder, const FileSystem &fs = system());
    // Whether the nearest existing file or folder on the way up from url can be written; false when
    // nothing exists on the way up.
    static bool writable(const QUrl &url, const FileSystem &fs = system());
    // A byte count for messages in decimal units, as megabytes or gigabytes ("1.5 MB", "2.35 GB").
    static QString readable(qint64 bytes);

    // Shared folders refused as the common parent: the whole path is compared.
    static const QList<QString> &excludedFolders();
};
