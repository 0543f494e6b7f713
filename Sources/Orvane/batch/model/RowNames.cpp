/*
 * Builds short texts from row names: a refusal phrase, a corrected clip name and the last
 * component of a path.
 */
#include "RowNames.h"

#include "Orvane/engine/OutputFormat.h"

QString RowNames::refusedNames(const QList<Item> &rows)
{
    switch (rows.size()) {
    case 0: return QStringLiteral("Those files");
    case 1: return rows.first().name;
    case 2: return rows.at(0).name + QStringLiteral(" and ") + rows.at(1).name;
    default: return rows.first().name + QStringLiteral(" and %1 others").arg(rows.size() - 1);
    }
}

QString RowNames::correctedClipName(const QString &text)
{
    const QString upper = text.toUpper();
    // The cut is made on the list of characters, not on code units.
    return NamingRules::characters(upper).mid(0, 4).join(QString());
}

QString RowNames::lastComponent(const QString &id)
{
    QString path = id;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // With no slash, lastIndexOf gives -1 and the whole text is kept; "a/b/" gives "b".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
