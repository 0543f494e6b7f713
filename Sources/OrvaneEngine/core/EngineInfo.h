#pragma once

#include <QString>

// Facts about this engine process that the probe reports. Set once by main before any request.
namespace EngineInfo {
void setEngineFolder(const QString &folder);
// Absolute path of the engine folder given with "--engine".
QString engineFolder();
// Absolute path of the running engine executable.
QString executablePath();
} // namespace EngineInfo
