#pragma once

#include <QString>
#include <QStringList>

// The visible entries of one folder, read with one pass of readdir (no per-file stat where the file
// system says the type), so folders of thousands of frames list quickly. Hidden names (a leading ".")
// are left out. Symbolic links count as what they point at.
struct FolderListing
{
    bool readable = false;
    QStringList files; // names, in no particular order
    QStringList folders; // names, in no particular order

    static FolderListing read(const QString &folder);
};
