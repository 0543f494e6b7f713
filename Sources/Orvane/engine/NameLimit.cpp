#include "NameLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Whether the drive holding `fd`, which takes names of at most `most` of its units, counts UTF-16
// units: it takes a name of `most` units that is twice as many bytes. A drive that counts bytes, or
// that cannot be asked (a folder this user may not search), is taken to count bytes.
bool countsUtf16(int fd, qsizetype most)
{
    const qsizetype wide = most / 2;
    if (wide == 0)
        return false;
    // U+20000, a CJK ideograph: four bytes in UTF-8, two UTF-16 units.
    const QByteArray probe = QByteArray("\xf0\xa0\x80\x80").repeated(wide);
    struct stat st;
    return ::fstatat(fd, probe.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno == ENOENT;
}

QString unitWord(NameLimit::Unit unit)
{
    return unit == NameLimit::Unit::utf16 ? QStringLiteral("UTF-16 units") : QStringLiteral("bytes");
}

} // namespace

qsizetype NameLimit::Rule::lengthOf(const QString &name) const
{
    return unit == Unit::utf16 ? name.size() : QFile::encodeName(name).size();
}

NameLimit::Rule NameLimit::of(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return {};
        existing = parent;
    }
    const int fd = ::open(QFile::encodeName(existing).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const Rule rule = ofFolder(fd);
    ::close(fd);
    return rule;
}

NameLimit::Rule NameLimit::ofFolder(int fd)
{
    struct statfs info;
    if (::fstatfs(fd, &info) != 0 || info.f_namelen <= 0)
        return {};
    Rule rule;
    rule.most = qsizetype(info.f_namelen);
    const auto type = static_cast<unsigned long>(info.f_type);
    if (type == MSDOS_SUPER_MAGIC || type == EXFAT_SUPER_MAGIC)
        rule.most /= 6;
    if (countsUtf16(fd, rule.most))
        rule.unit = Unit::utf16;
    return rule;
}

std::optional<QString> NameLimit::problem(const QList<Row> &rows, const Rule &rule)
{
    QStringList labels;
    QString lines;
    for (const Row &row : rows) {
        const qsizetype length = rule.lengthOf(row.name);
        if (length <= rule.most)
            continue;
        labels << row.label;
        lines += QStringLiteral("\n%1: “%2” (%3 %4)")
                     .arg(row.label, row.name, QString::number(length), unitWord(rule.unit));
    }
    if (labels.isEmpty())
        return std::nullopt;
    const QString rowsText = labels.size() == 1 ? QStringLiteral("1 row would write")
                                                : QStringLiteral("%1 rows would write").arg(labels.size());
    return rowsText
           + QStringLiteral(" a name too long for the destination, where names hold at most %1 %2 — ")
                 .arg(QString::number(rule.most), unitWord(rule.unit))
           + labels.join(QStringLiteral(", ")) + u':' + lines;
}
