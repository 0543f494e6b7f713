#pragma once

#include <QString>

#include <optional>

// The user manual, "Orvane_User_Manual.pdf" in the application's resource folder: Resources/ beside
// the executable in the build tree, <prefix>/share/orvane when installed. Main thread.
namespace UserManual {

// The manual's path, or none when neither resource folder holds it.
std::optional<QString> path();

// Opens the manual in the desktop's PDF viewer. Does nothing, and returns false, when the manual is
// missing; the viewer's own answer is not awaited.
bool open();

} // namespace UserManual
