#include "FreeSpaceCheck.h"
#include "Report.h"

#include "Orvane/batch/model/WriteBeside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <limits>

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The user's own mount folder under /run/media, named after the login.
QString userMedia()
{
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QStringLiteral("/run/media/") + QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("/run/media/") + qEnvironmentVariable("USER");
}

QStringList visibleEntries(const QString &folder)
{
    // Hidden names are listed too and dropped by name, so the rule is "begins with a dot" whatever the
    // listing's own idea of hidden.
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList paths;
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1Char('.')))
            paths << folder + QLatin1Char('/') + name;
    }
    return paths;
}

QString volumeName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("/") : name;
}

} // namespace

QStringList FreeSpaceCheck::volumes()
{
    QStringList list {QStringLiteral("/")};
    for (const QString &folder : {QStringLiteral("/media"), QStringLiteral("/mnt"), userMedia()})
        list << visibleEntries(folder);
    return list;
}

std::optional<qint64> FreeSpaceCheck::expectedFree(const QString &path)
{
    struct statvfs stats
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &stats) != 0)
        return std::nullopt;
    qint64 bytes = 0;
    if (stats.f_bavail > quint64(std::numeric_limits<qint64>::max())
        || __builtin_mul_overflow(qint64(stats.f_bavail), qint64(stats.f_frsize), &bytes))
        return std::nullopt;
    return bytes;
}

QStringList FreeSpaceCheck::run(Report &report)
{
    QStringList failures;
    QStringList entries;
    for (const QString &path : volumes()) {
        const auto expected = expectedFree(path);
        if (!expected || *expected <= 0)
            continue;
        const auto read = WriteBeside::freeSpace(QUrl::fromLocalFile(path));
        if (!read) {
            failures << path + QStringLiteral(": read nothing, statfs says ")
                            + WriteBeside::readable(*expected);
            continue;
        }
        if (*read < *expected / 2)
            failures << path + QStringLiteral(": read ") + WriteBeside::readable(*read)
                            + QStringLiteral(", statfs says ") + WriteBeside::readable(*expected);
        entries << volumeName(path) + QLatin1Char(' ') + WriteBeside::readable(*read);
    }
    report.group(QStringLiteral("free space"),
                 QStringLiteral("%1 volume(s): ").arg(entries.size()) + entries.join(QStringLiteral(", ")));
    report.details(failures);
    return failures;
}
