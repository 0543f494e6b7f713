#pragma once

#include <QString>

#include <functional>

// Showing files in the desktop's file manager. Main thread.
namespace FileManager {

// Opens a file manager window with the entry at path selected (org.freedesktop.FileManager1 over the
// session bus); when no file manager answers, opens the entry's folder instead. Returns at once; when
// the folder cannot be opened either, the failure handler is told.
void reveal(const QString &path);

// Opens a file manager window on the folder itself (the desktop's opener for folders). Returns at once;
// when the folder does not exist or nothing could open it, the failure handler is told.
void showFolder(const QString &path);

// Who tells the user that an entry could not be shown (the application shows a message); the handler
// gets a one-line text naming the entry or folder. Without a handler nothing is said.
void setFailureHandler(std::function<void(const QString &message)> handler);

} // namespace FileManager
