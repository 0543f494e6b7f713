#pragma once

#include <QString>

// Facts about this engine process that the probe reports. Set once by main before any request.
namespace EngineInfo {
void setEngineFolder(const QString &folder);
// Absolute path of the engine folder given with "--engine".
QString engineFolder();
// Finds the running program from what started it: /proc/self/exe where /proc is mounted; else the
// path it was started by (as the kernel was given it, else `argv0`), taken from the working folder
// when relative, or looked up in PATH when it holds no slash. Call from main before the working
// folder or PATH may change.
void findExecutable(const char *argv0);
// Absolute path of the running engine executable, symbolic links resolved; empty when it could not be
// found.
QString executablePath();
} // namespace EngineInfo
