#include "TestFolder.h"

#include <QDir>
#include <QFile>

TestFolder::TestFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/orvane-test-XXXXXX"))
{ }

QString TestFolder::copy(const QString &source, const QString &name) const
{
    const QString target = file(name);
    QFile::remove(target);
    QFile::copy(source, target);
    return target;
}

QString TestFolder::zeros(const QString &name, int64_t bytes) const
{
    QFile out(file(name));
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray(bytes, '\0'));
    return out.fileName();
}

QString TestFolder::truncatedCopy(const QString &source, const QString &name, int64_t bytes) const
{
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QFile out(file(name));
    out.open(QIODevice::WriteOnly);
    out.write(in.read(bytes));
    return out.fileName();
}

QString TestFolder::makeFolder(const QString &name) const
{
    QDir(path()).mkpath(name);
    return file(name);
}

QString testMedia(const QString &name)
{
    return QStringLiteral(ORVANE_TESTMEDIA_DIR "/") + name;
}

QString partialOutputIn(const QString &dest, const QString &name)
{
    const QStringList found = QDir(dest).entryList({QStringLiteral(".orvane-partial-*") + name},
                                                   QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return found.isEmpty() ? QString() : dest + u'/' + found.first();
}
