#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QString>
#include <QStringList>

#include <optional>

// What stands at an output's name, and whether the output may take its place. An output replaces only
// what it would have written itself: a file output a file (an earlier clip of that name), a folder
// output a folder that holds nothing but frames named as its own. A folder holding anything else is
// never replaced, nor is a folder replaced by a file or a file by a folder, nor a read-only folder, nor a
// named pipe, socket or device; a symbolic link is replaced as a link, never what it leads to. Plain
// functions, any thread.
namespace ExistingOutput {
// Why the entry `name` in the folder open as `dirFd` may not be replaced by the output of `format`
// called `name`, as one line without a closing full stop ("phone_photo is already there as a folder
// holding my_notes.txt, which is not a frame of this output"); nothing when nothing is there or the
// output may replace it.
// `entry`, when given, is where it stands instead of under its own name (moved aside).
std::optional<QString>
obstacle(int dirFd, const QString &name, const OutputFormat &format, const QByteArray &entry = {});
// The same for what is held open as `heldFd` (O_PATH, not followed), which stood at the name.
std::optional<QString> obstacleOfHeld(int heldFd, const QString &name, const OutputFormat &format);
// The same for the folder at the path `dest`; nothing when dest is not there.
std::optional<QString> obstacle(const QString &dest, const QString &name, const OutputFormat &format);
// Whether the entry `entry` of `dirFd`, as it is now, is a whole output of `format` called `name`: for a
// file output a plain file that is not empty; for a folder output a folder holding its frames from the
// first on, plain files without a gap (whatever else came into it beside them). Nothing of it is followed.
bool standsWhole(int dirFd, const QByteArray &entry, const QString &name, const OutputFormat &format);
// Removes from the folder `entry` of `dirFd` what is the folder output `name`'s own (its frames and
// what file managers leave beside them), then the folder itself when nothing else is in it. Returns
// the shown names of what stays (empty when the folder is gone); anything else is never removed.
QStringList removeOwn(int dirFd, const QByteArray &entry, const QString &name, const OutputFormat &format);
// "a.txt", "a.txt and b.txt", "a.txt, b.txt and c.txt", "a.txt, b.txt, c.txt and 4 more".
QString someNames(const QStringList &names);
} // namespace ExistingOutput
