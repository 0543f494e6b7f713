#pragma once

#include <QString>

#include <functional>

// Showing files in the desktop's file manager. Main thread.
namespace FileManager {

// Opens a file manager window with the entry at path selected (org.freedesktop.FileManager1 over the
// session bus); when no file manager answers, opens the entry's folder instead. Returns at once; when
// the folder cannot be opened either, the failure handler is told.
void reveal(const QString &path);

// Who tells the user that an entry could not be shown (the application shows a message); the handler
// gets a one-line text naming the entry. Without a handler nothing is said.
void setFailureHandler(std::function<void(const QString &message)> handler);

} // namespace FileManager
