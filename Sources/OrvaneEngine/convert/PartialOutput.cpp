#include "PartialOutput.h"

#include "core/CommandError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool exists(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(path.toStdString(), ec).type()
               != std::filesystem::file_type::not_found
           && !ec;
}

// A hidden sibling of `name` in dest: the prefix and the name, or the prefix and a digest of the name
// when that would pass the longest name a folder entry can have, so any name that fits as the output
// also has a temporary.
QString hiddenName(const QString &prefix, const QString &name)
{
    constexpr qsizetype longestEntry = 255;
    const QString plain = prefix + name;
    if (QFile::encodeName(plain).size() <= longestEntry)
        return plain;
    return prefix
           + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

void PartialOutput::removeTree(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path.toStdString(), ec);
}

PartialOutput::PartialOutput(const QString &dest, const QString &name, bool folder)
    : m_dest(dest)
    , m_name(name)
    , m_temp(dest + u'/' + hiddenName(QStringLiteral(".orvane-partial-"), name))
    , m_final(dest + u'/' + name)
    , m_folder(folder)
{
    removeTree(m_temp);
    if (folder) {
        std::error_code ec;
        if (!std::filesystem::create_directory(m_temp.toStdString(), ec))
            throw CommandError(QStringLiteral("Could not create the folder %1 in %2: %3.")
                                   .arg(name, dest, QString::fromLocal8Bit(ec.message().c_str())));
    }
}

PartialOutput::~PartialOutput()
{
    if (!m_committed)
        removeTree(m_temp);
}

bool PartialOutput::commit()
{
    const QByteArray temp = QFile::encodeName(m_temp);
    const QByteArray final = QFile::encodeName(m_final);
    const bool replacing = exists(m_final);
    // A file replaces a file in one atomic step.
    if (!replacing || (!m_folder && !QFileInfo(m_final).isDir() && !QFileInfo(m_final).isSymLink())) {
        if (std::rename(temp.constData(), final.constData()) != 0)
            throw CommandError(
                QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(errno)));
        m_committed = true;
        return replacing;
    }
    // A folder (or an output of the other kind) is first moved aside, so it stays whole until the new
    // one is in place, and is put back when the move fails.
    const QString aside = m_dest + u'/' + hiddenName(QStringLiteral(".orvane-replaced-"), m_name);
    removeTree(aside);
    const QByteArray asideName = QFile::encodeName(aside);
    if (std::rename(final.constData(), asideName.constData()) != 0)
        throw CommandError(
            QStringLiteral("Could not replace the existing %1: %2.").arg(m_name, reason(errno)));
    if (std::rename(temp.constData(), final.constData()) != 0) {
        const int error = errno;
        std::rename(asideName.constData(), final.constData());
        throw CommandError(QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(error)));
    }
    m_committed = true;
    removeTree(aside);
    return true;
}
