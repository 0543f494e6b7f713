#pragma once

#include <QString>

// The engine process's private temporary folder ("orvane-bridge-<pid>-XXXXXX" in base()),
// made on first use and removed at exit, at the end of input and on SIGTERM. Frame buffers and sound
// files live here. An engine killed outright cannot remove its own: each folder holds a file "lock"
// that its engine keeps locked (flock) from the folder's making to its end, so the next engine tells
// the folders of engines that no longer run from those of live ones and removes them.
namespace TempFolder {
// Where the folder is made: $TMPDIR when it is an absolute path to an existing folder, else /tmp.
QString base();
// Absolute path of the folder; made on first call. Thread-safe.
QString path();
// A new, unused absolute file path inside the folder ("<prefix>-<n><suffix>"). Thread-safe.
QString newFilePath(const QString &prefix, const QString &suffix);
// Removes the folders of engines of this user that no longer run; a live engine's folder is never
// touched. Called once at start, before the first reply.
void sweepDeadEngines();
// Removes the folder and everything in it; called once on the way out.
void removeAll();
} // namespace TempFolder
