#pragma once

#include <QString>

// The engine process's private temporary folder (its process id in the name), made on first use and
// removed at exit, at the end of input and on SIGTERM. Frame buffers and sound files live here.
namespace TempFolder {
// Absolute path of the folder; made on first call. Thread-safe.
QString path();
// A new, unused absolute file path inside the folder ("<prefix>-<n><suffix>"). Thread-safe.
QString newFilePath(const QString &prefix, const QString &suffix);
// Removes the folder and everything in it; called once on the way out.
void removeAll();
} // namespace TempFolder
