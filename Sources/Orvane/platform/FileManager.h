#pragma once

#include <QString>

// Showing files in the desktop's file manager. Main thread.
namespace FileManager {

// Opens a file manager window with the entry at path selected (org.freedesktop.FileManager1 over the
// session bus); when no file manager answers, opens the entry's folder instead. Returns at once; the
// outcome is not reported.
void reveal(const QString &path);

} // namespace FileManager
