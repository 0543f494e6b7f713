/*
 * Holds the engine folder and the path of the running executable in file-scope variables for the
 * probe to report. find tries /proc/self/exe first. It then falls back to the name from AT_EXECFN
 * or argv0, taken against the working folder when it holds a slash, else searched along PATH.
 * findExecutable stores the result and marks it found. executablePath runs one search without
 * argv0 when findExecutable was never called.
 */
#include "EngineInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <sys/auxv.h>

namespace {
QString folder;
QString executable;
bool found = false;

// The program file `path` names, links resolved; empty when it names no executable file.
QString programAt(const QString &path)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isExecutable())
        return {};
    return file.canonicalFilePath();
}

QString find(const char *argv0)
{
    // Empty when /proc is not mounted, which leads to the fallbacks below.
    const QString running = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!running.isEmpty())
        return running;
    const char *started = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    const QString name = QFile::decodeName(started && *started ? started : argv0 ? argv0 : "");
    if (name.isEmpty())
        return {};
    // A name with a slash is relative to, or independent of, the working folder, never searched in
    // PATH.
    if (name.contains(u'/'))
        return programAt(QDir::current().absoluteFilePath(name));
    // A bare name was found in PATH, where an empty entry stands for the working folder.
    const QString path = QFile::decodeName(qgetenv("PATH"));
    for (const QString &entry : path.split(u':')) {
        const QString program
            = programAt(QDir(entry.isEmpty() ? QStringLiteral(".") : entry).absoluteFilePath(name));
        if (!program.isEmpty())
            return program;
    }
    return {};
}
} // namespace

void EngineInfo::setEngineFolder(const QString &engineFolder)
{
    folder = QDir::cleanPath(QFileInfo(engineFolder).absoluteFilePath());
}

QString EngineInfo::engineFolder()
{
    return folder;
}

void EngineInfo::findExecutable(const char *argv0)
{
    executable = find(argv0);
    found = true;
}

QString EngineInfo::executablePath()
{
    if (found)
        return executable;
    // Computed once, on first call; without argv0 only /proc and AT_EXECFN can find the program.
    static const QString unannounced = find(nullptr);
    return unannounced;
}
