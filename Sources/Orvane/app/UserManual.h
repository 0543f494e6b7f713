#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The user manual, "Orvane_User_Manual.pdf" in the application's resource folder (ResourceFolder:
// Resources/ beside the executable in the build tree, the package's private folder when installed).
// Main thread.
namespace UserManual {

// The manual's path, or none when the resource folder does not hold it.
std::optional<QString> path();

// Where the manual belongs: path() when it is there, else the place it is missing from.
QString expectedPath();

// Opens the manual in the desktop's PDF viewer. Returns none once a viewer took it, else a sentence
// for the user naming the manual's path (missing, or nothing could open it).
QCoro::Task<std::optional<QString>> open();

} // namespace UserManual
