#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Moving entries to the desktop's Trash, following the freedesktop.org trash layout: an entry on the
// home folder's drive goes to the home Trash ($XDG_DATA_HOME/Trash, made when missing); an entry on
// another drive goes to that drive's "<top>/.Trash/<uid>" (only when ".Trash" is a sticky folder, not a
// link) or "<top>/.Trash-<uid>". Each entry is renamed into "files/" beside its ".trashinfo" record, so
// the file manager can put it back. An entry that cannot go to a Trash on its own drive stays where it is:
// nothing is ever copied across drives or deleted outright.
//
// (QFile::moveToTrash is not used: when the home Trash's parent folder is missing it moves the entry into
// a "files" folder under the working directory and reports success.)
//
// Blocking file-system work without shared state: callable from any thread.
class Trash
{
public:
    Trash() = delete;

    struct Outcome
    {
        // Entries now in the Trash.
        QStringList moved;
        // Why the first entry that stayed could not be moved; none when every entry moved.
        std::optional<QString> error;
    };

    // Moves each entry (a symbolic link is moved itself), in order, going on after one that fails.
    static Outcome moveToTrash(const QStringList &paths);

    // The home Trash: "Trash" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    static QString homeTrash();
};
