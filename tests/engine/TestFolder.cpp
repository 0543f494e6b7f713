/*
 * Gives each test its own temporary folder and helpers that put fixture files in it, all named
 * relative to that folder through file(). QTemporaryDir creates the folder when the object is
 * built and removes it with its contents when the object is destroyed. The free functions work on
 * a destination folder instead: one finds the partial output inside a ".orvane-work-" folder, and
 * another creates such a folder with a lock record.
 */
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

// QTemporaryDir replaces the XXXXXX with a unique string, so tests running at the same time get
// separate folders.
TestFolder::TestFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/orvane-test-XXXXXX"))
{ }

QString TestFolder::copy(const QString &source, const QString &name) const
{
    const QString target = file(name);
    // QFile::copy does not overwrite an existing file, so whatever already has this name is
    // removed first.
    QFile::remove(target);
    QFile::copy(source, target);
    return target;
}

QString TestFolder::zeros(const QString &name, int64_t bytes) const
{
    return write(name, QByteArray(bytes, '\0'));
}

QString TestFolder::write(const QString &name, const QByteArray &bytes) const
{
    QFile out(file(name));
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return out.fileName();
}

QString TestFolder::truncatedCopy(const QString &source, const QString &name, int64_t bytes) const
{
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QFile out(file(name));
    out.open(QIODevice::WriteOnly);
    // read() returns at most `bytes` bytes, so a source shorter than that is copied whole.
    out.write(in.read(bytes));
    return out.fileName();
}

QString TestFolder::makeFolder(const QString &name) const
{
    // mkpath also creates any missing parent folders, so `name` may be nested, such as "a/b".
    QDir(path()).mkpath(name);
    return file(name);
}

QString testMedia(const QString &name)
{
    return QStringLiteral(ORVANE_TESTMEDIA_DIR "/") + name;
}

QString partialOutputIn(const QString &dest, const QString &name)
{
    // QDir::Hidden is needed because these folder names start with a dot. The first folder in list
    // order that holds `name` wins.
    for (const QString &folder : QDir(dest).entryList({QStringLiteral(".orvane-work-*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString partial = dest + u'/' + folder + u'/' + name;
        if (QFileInfo::exists(partial))
            return partial;
    }
    return {};
}

QString plantDeadRun(const QString &dest, const QString &tag, const QString &format, const QString &name)
{
    const QString folder = dest + QStringLiteral("/.orvane-work-") + tag;
    struct stat st;
    // Fails and returns empty if the folder already exists. The stat call supplies the device and
    // inode that go into the lock record.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0
        || ::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    QFile lock(folder + QStringLiteral("/.lock"));
    if (!lock.open(QIODevice::WriteOnly))
        return {};
    // The record has three lines: the format, the name, and then the device and inode separated by
    // a space.
    lock.write(format.toUtf8() + '\n' + name.toUtf8() + '\n' + QByteArray::number(qulonglong(st.st_dev)) + ' '
               + QByteArray::number(qulonglong(st.st_ino)) + '\n');
    return folder;
}
