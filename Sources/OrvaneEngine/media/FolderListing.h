#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The visible entries of one folder, read with one pass of readdir (no per-file stat where the file
// system says the type), so folders of thousands of frames list quickly. Hidden names (a leading ".")
// are left out. Symbolic links count as what they point at. Every lister of sources goes through
// here, so a name that cannot be used is left out of `files` and `folders` alike everywhere.
struct FolderListing
{
    // An entry that is there but cannot be used, with its one-line reason naming it: a name that is
    // not valid UTF-8 (`name` shows its stray bytes as \xHH), a valid name that such a name reads as
    // once its stray bytes are replaced (a path given as text could mean either), or a symbolic link
    // that loops or points to nothing.
    struct Unusable
    {
        QString name;
        QString reason;
        bool folder; // a folder whose name is not valid UTF-8
    };

    bool readable = false;
    QStringList files; // names, in no particular order
    QStringList folders; // names, in no particular order
    QList<Unusable> unusable; // in no particular order

    static FolderListing read(const QString &folder);
};
