#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Where the engine's pieces were found: the executable that runs (the frozen bridge, or a Python
// interpreter), the bridge script the interpreter runs, the engine folder holding "orvane.py", and the
// root's "bin" folder that heads the child's search path. Paths are plain absolute file-system paths.
struct Layout
{
    QString python;
    std::optional<QString> bridge;
    QString engine;
    QString binDir;

    // binDir, "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin" and "/bin" joined by ":".
    QString searchPath() const;
    // The child's arguments: the bridge script when an interpreter runs one, then "--engine" and the
    // engine folder.
    QStringList arguments() const;
    // The child's environment: `base` with PYTHONDONTWRITEBYTECODE=1, PYTHONUNBUFFERED=1 and PATH
    // replaced by searchPath().
    QProcessEnvironment environment(const QProcessEnvironment &base) const;

    // Finds the pieces from the application's resource folder (ResourceFolder), then the running
    // executable's folder and its five nearest ancestors. Throws EngineError::notFound; only looks at the file system.
    static Layout resolve();
    // The same search over given candidate roots and interpreters, in order.
    static Layout resolve(const QStringList &candidateRoots, const QStringList &interpreters);
    // The resource folder (when given), then the folder of `executablePath` with its symbolic links
    // resolved, then its parents: six folders from the executable's folder upward (the root folder
    // stands for its own parent).
    static QStringList candidateRoots(const std::optional<QString> &resourceFolder,
                                      const QString &executablePath);
    static QStringList defaultInterpreters();
    // The running program's own file, as the kernel knows it (not argv[0]).
    static QString executablePath();

    bool operator==(const Layout &other) const = default;
};
