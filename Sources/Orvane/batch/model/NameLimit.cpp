/*
 * Asks the file system for its longest file name and lists the rows whose encoded names pass it;
 * both fall back to 255 bytes when no answer comes.
 */
#include "NameLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/statvfs.h>

namespace {

constexpr qsizetype commonLimit = 255;

} // namespace

qsizetype NameLimit::of(const QString &folder)
{
    if (folder.isEmpty())
        return commonLimit;
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Climbs toward the root until an existing folder turns up; reaching the root without one
    // gives the common limit.
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return commonLimit;
        existing = parent;
    }
    struct statvfs info
    {
    };
    // A failed call and a zero maximum both mean the file system did not say.
    if (::statvfs(QFile::encodeName(existing).constData(), &info) != 0 || info.f_namemax == 0)
        return commonLimit;
    return qsizetype(info.f_namemax);
}

std::optional<QString> NameLimit::problem(const QList<Row> &rows, qsizetype limit)
{
    QStringList labels;
    QString lines;
    for (const Row &row : rows) {
        // Measured in bytes of the local file name encoding: under a UTF-8 locale, 130 two-byte
        // characters make 260 bytes and fail a limit of 255.
        const qsizetype bytes = QFile::encodeName(row.name).size();
        if (bytes <= limit)
            continue;
        labels << row.label;
        lines += QStringLiteral("\n%1: “%2” (%3 bytes)").arg(row.label, row.name, QString::number(bytes));
    }
    if (labels.isEmpty())
        return std::nullopt;
    const QString rowsText = labels.size() == 1 ? QStringLiteral("1 row would write")
                                                : QStringLiteral("%1 rows would write").arg(labels.size());
    return rowsText
           + QStringLiteral(" a name too long for the destination, where names hold at most %1 bytes — ")
                 .arg(limit)
           + labels.join(QStringLiteral(", ")) + u':' + lines;
}
