#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The entries of one folder, read relative to a folder held open, so that what is read stays the folder
// that was opened whatever is renamed around it. Plain functions, any thread.
namespace FolderEntries {
struct Entry
{
    QByteArray name;
    bool folder = false;
    bool plainFile = false;
};

// The entries of the folder `name` inside the folder `dirFd` (AT_FDCWD for a path; "." for the folder
// itself), without "." and "..", in the order read; a symbolic link named `name` is not followed.
// Nothing when it cannot be read.
std::optional<QList<Entry>> read(int dirFd, const QByteArray &name);

// Removes the entry `name` of the folder `dirFd`, a folder with everything in it; missing is fine.
// Symbolic links are removed, never followed.
void removeTree(int dirFd, const QByteArray &name);
} // namespace FolderEntries
