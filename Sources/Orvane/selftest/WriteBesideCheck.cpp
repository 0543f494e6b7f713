/*
 * Checks WriteBeside::commonParent on seven fixed lists of local paths: each list becomes file
 * URLs, the folder found is written as a path without a trailing slash, and that text is compared
 * with the expected path, an absent folder matching only an absent expectation. Mismatches become
 * failure texts, written to the report and given back to the battery.
 */
#include "WriteBesideCheck.h"
#include "Report.h"

#include "Orvane/batch/model/WriteBeside.h"

#include <QUrl>

#include <optional>

namespace {

struct WriteBesideCase
{
    QString name;
    QStringList sources;
    std::optional<QString> expected;
};

const QList<WriteBesideCase> &writeBesideCases()
{
    // Built once on first use and shared by the loop and the total count.
    static const QList<WriteBesideCase> table {
        {QStringLiteral("one folder"),
         {QStringLiteral("/tmp/wipes/a.mov"), QStringLiteral("/tmp/wipes/b.mov")},
         QStringLiteral("/tmp/wipes")},
        {QStringLiteral("two subfolders"),
         {QStringLiteral("/tmp/wipes/x/a.mov"), QStringLiteral("/tmp/wipes/y/b.mov")},
         QStringLiteral("/tmp/wipes")},
        {QStringLiteral("one file"), {QStringLiteral("/tmp/wipes/a.mov")}, QStringLiteral("/tmp/wipes")},
        {QStringLiteral("nothing"), {}, std::nullopt},
        {QStringLiteral("root only"), {QStringLiteral("/a.mov"), QStringLiteral("/b.mov")}, std::nullopt},
        {QStringLiteral("two drives"),
         {QStringLiteral("/Volumes/WIPES/a.mov"), QStringLiteral("/Volumes/Media/b.mov")},
         std::nullopt},
        {QStringLiteral("a mount container"),
         {QStringLiteral("/Volumes/A/a.mov"), QStringLiteral("/Volumes/B/b.mov")},
         std::nullopt},
    };
    return table;
}

// A folder's path as written, without a trailing slash (the root stays "/").
QString pathText(const QUrl &folder)
{
    QString path = folder.toLocalFile();
    // E.g. "/tmp/wipes/" becomes "/tmp/wipes"; "/" stays whole because only paths longer than one
    // character are chopped.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString orNil(const std::optional<QString> &path)
{
    // An absent folder prints as "nil", so both sides of a mismatch read alike.
    return path.value_or(QStringLiteral("nil"));
}

} // namespace

QStringList WriteBesideCheck::run(Report &report)
{
    QStringList failures;
    for (const WriteBesideCase &c : writeBesideCases()) {
        QList<QUrl> urls;
        for (const QString &source : c.sources)
            urls << QUrl::fromLocalFile(source);
        std::optional<QString> got;
        if (const auto folder = WriteBeside::commonParent(urls))
            got = pathText(*folder);
        // Two absent values are equal; a folder found where none is expected, or the reverse,
        // fails, e.g. "root only: got /, expected nil".
        if (got != c.expected)
            failures << c.name + QStringLiteral(": got ") + orNil(got) + QStringLiteral(", expected ")
                            + orNil(c.expected);
    }
    // Seven cases, so one mismatch prints "6 of 7 paths correct".
    const qsizetype total = writeBesideCases().size();
    report.group(QStringLiteral("write beside"),
                 QStringLiteral("%1 of %2 paths correct").arg(total - failures.size()).arg(total));
    report.details(failures);
    return failures;
}
