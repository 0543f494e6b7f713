/*
 * Tries two candidate folders beside the executable's resolved location, in order, and returns the
 * first that is an existing directory.
 */
#include "ResourceFolder.h"
#include "Layout.h"

#include <QDir>
#include <QFileInfo>

std::optional<QString> ResourceFolder::locate(const QString &executablePath)
{
    const QFileInfo executable(executablePath);
    QString real = executable.canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist; the unresolved absolute path is the
    // fallback.
    if (real.isEmpty())
        real = executable.absoluteFilePath();
    const QDir folder = QFileInfo(real).dir();

    const QString candidates[] = {
        folder.filePath(QStringLiteral("Resources")),
        QDir::cleanPath(folder.filePath(QStringLiteral(ORVANE_PRIVATE_FROM_BIN))),
    };
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isDir())
            return candidate;
    return std::nullopt;
}

std::optional<QString> ResourceFolder::current()
{
    return locate(Layout::executablePath());
}
