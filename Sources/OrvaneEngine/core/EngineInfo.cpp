#include "EngineInfo.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString folder;
}

void EngineInfo::setEngineFolder(const QString &engineFolder)
{
    folder = QDir::cleanPath(QFileInfo(engineFolder).absoluteFilePath());
}

QString EngineInfo::engineFolder()
{
    return folder;
}

QString EngineInfo::executablePath()
{
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return path;
}
