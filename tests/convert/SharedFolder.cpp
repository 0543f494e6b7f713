/*
 * Makes a uniquely named folder under `in`, opens it to everyone, and deletes it recursively on
 * destruction.
 */
#include "SharedFolder.h"

#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

SharedFolder::SharedFolder(gid_t group, const QString &in)
{
    QByteArray pattern = QFile::encodeName(in + QStringLiteral("/orvane-shared-XXXXXX"));
    // On failure m_path stays empty, so path() is empty and the destructor deletes nothing.
    if (!::mkdtemp(pattern.data()))
        return;
    m_path = QFile::decodeName(pattern);
    // Set-group-ID is set only when a group is given and chown succeeds; otherwise plain 0777.
    if (group != gid_t(-1) && ::chown(pattern.constData(), uid_t(-1), group) == 0)
        ::chmod(pattern.constData(), 02777);
    else
        ::chmod(pattern.constData(), 0777);
}

SharedFolder::~SharedFolder()
{
    // Errors from removal are swallowed so the destructor never throws.
    std::error_code ignored;
    if (!m_path.isEmpty())
        std::filesystem::remove_all(QFile::encodeName(m_path).toStdString(), ignored);
}
