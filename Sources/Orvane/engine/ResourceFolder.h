#pragma once

#include <QString>

#include <optional>

// The application's resource folder, found from the running program itself so that a copy runs from
// any folder it is unpacked or installed into:
// - in the build tree, "Resources" beside the executable;
// - installed, the package's private folder under the executable's prefix ("<prefix>/lib/orvane"
//   beside "<prefix>/bin"), which holds the engine, its launchers and the user manual.
// A build therefore never reaches for an installed copy, and an installed copy never depends on the
// prefix it was configured for.
namespace ResourceFolder {

// The resource folder for the program at executablePath (symbolic links resolved), or none when
// neither place exists.
std::optional<QString> locate(const QString &executablePath);

// locate() for the running program.
std::optional<QString> current();

} // namespace ResourceFolder
