/*
 * Finds how to start the engine child. resolve picks the first candidate root holding a bridge
 * script or a frozen bridge, then an engine folder holding orvane.py. It prefers an executable
 * frozen bridge over a Python interpreter that runs the script. The result feeds arguments() and
 * environment(), which build the child's command line and environment, with the root's bin folder
 * ahead of the system folders on PATH. candidateRoots and executablePath supply the default
 * search, which walks up from the running executable.
 */
#include "Layout.h"
#include "EngineError.h"
#include "ResourceFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Joins with exactly one slash: "/" and "bin" give "/bin", not "//bin".
QString under(const QString &root, const QString &relative)
{
    return root.endsWith(QLatin1Char('/')) ? root + relative : root + QLatin1Char('/') + relative;
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

// A folder with its execute bit set also passes isExecutable, so isFile keeps folders out.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> firstExisting(const QStringList &paths)
{
    for (const QString &path : paths)
        if (exists(path))
            return path;
    return std::nullopt;
}

std::optional<QString> firstExecutable(const QStringList &paths)
{
    for (const QString &path : paths)
        if (isExecutableFile(path))
            return path;
    return std::nullopt;
}

} // namespace

QString Layout::searchPath() const
{
    return QStringList {binDir,
                        QStringLiteral("/opt/homebrew/bin"),
                        QStringLiteral("/usr/local/bin"),
                        QStringLiteral("/usr/bin"),
                        QStringLiteral("/bin")}
        .join(QLatin1Char(':'));
}

QStringList Layout::arguments() const
{
    QStringList args;
    // A frozen bridge has no script, so "--engine" follows the executable directly; an interpreter
    // gets the script as its first argument.
    if (bridge)
        args << *bridge;
    args << QStringLiteral("--engine") << engine;
    return args;
}

QProcessEnvironment Layout::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment env = base;
    // Stops Python from writing bytecode files and from buffering its standard output, so reply
    // lines reach the reader as soon as they are printed.
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    // PATH is replaced, not extended, so the child searches only searchPath()'s folders.
    env.insert(QStringLiteral("PATH"), searchPath());
    return env;
}

Layout Layout::resolve()
{
    const QString executable = executablePath();
    return resolve(candidateRoots(ResourceFolder::locate(executable), executable), defaultInterpreters());
}

Layout Layout::resolve(const QStringList &candidateRoots, const QStringList &interpreters)
{
    std::optional<QString> root;
    for (const QString &candidate : candidateRoots) {
        // A root counts when any of the four bridge forms exists there; the first such root in
        // candidate order wins and later roots are not looked at.
        if (firstExisting({under(candidate, QStringLiteral("Resources/bridge.py")),
                           under(candidate, QStringLiteral("bridge.py")),
                           under(candidate, QStringLiteral("orvane-bridge/orvane-bridge")),
                           under(candidate, QStringLiteral("Resources/orvane-bridge/orvane-bridge"))})) {
            root = candidate;
            break;
        }
    }
    if (!root)
        throw EngineError::notFound(QStringLiteral("bridge.py or a bundled orvane-bridge"));

    // The script may be absent at a chosen root when only a frozen bridge was found there.
    const std::optional<QString> script = firstExisting(
        {under(*root, QStringLiteral("bridge.py")), under(*root, QStringLiteral("Resources/bridge.py"))});

    QStringList engineFolders {under(*root, QStringLiteral("engine")),
                               under(*root, QStringLiteral("Resources/engine"))};
    if (script)
        engineFolders << under(QFileInfo(*script).path(), QStringLiteral("engine"));
    std::optional<QString> engine;
    for (const QString &folder : engineFolders) {
        if (exists(under(folder, QStringLiteral("orvane.py")))) {
            engine = folder;
            break;
        }
    }
    if (!engine)
        throw EngineError::notFound(QStringLiteral("engine/orvane.py (is the submodule checked out?)"));

    const QString binDir = under(*root, QStringLiteral("bin"));
    // An executable frozen bridge wins over any interpreter and runs without a script; a frozen
    // bridge that exists but is not executable only made the root count.
    if (const auto frozen
        = firstExecutable({under(*root, QStringLiteral("orvane-bridge/orvane-bridge")),
                           under(*root, QStringLiteral("Resources/orvane-bridge/orvane-bridge"))}))
        return Layout {*frozen, std::nullopt, *engine, binDir};

    // Interpreters are tried in the given order and the first executable file is taken; its
    // version is not checked.
    const auto interpreter = firstExecutable(interpreters);
    if (!interpreter)
        throw EngineError::notFound(QStringLiteral("a Python interpreter, and no bundled bridge"));
    return Layout {*interpreter, script, *engine, binDir};
}

QStringList Layout::candidateRoots(const std::optional<QString> &resourceFolder,
                                   const QString &executablePath)
{
    QStringList roots;
    if (resourceFolder)
        roots << *resourceFolder;

    const QFileInfo executable(executablePath);
    // canonicalFilePath resolves symbolic links but is empty when the file does not exist, so the
    // absolute path is the fallback.
    QString real = executable.canonicalFilePath();
    if (real.isEmpty())
        real = executable.absoluteFilePath();
    QString folder = QFileInfo(real).path();
    // Six folders in all; once cdUp fails at the root, the root is added again on each remaining
    // turn, so /usr/bin/app gives /usr/bin, /usr, /, /, /, /.
    for (int i = 0; i < 6; ++i) {
        roots << folder;
        QDir up(folder);
        if (up.cdUp())
            folder = up.path();
    }
    return roots;
}

QStringList Layout::defaultInterpreters()
{
    return {QStringLiteral("/opt/homebrew/bin/python3.12"), QStringLiteral("/usr/bin/python3")};
}

QString Layout::executablePath()
{
    // Without a QCoreApplication instance, Qt cannot give the application file path, so the path
    // comes from the /proc/self/exe link.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}
