/*
 * Picks the status line's texts from the flags and messages set on the value. status() walks a
 * fixed order of priority, detail() gives the fuller text behind the same choice, and oneLine()
 * shortens a multi-line message to the single sentence the line shows.
 */
#include "StatusLine.h"

#include "Orvane/engine/OutputFormat.h"

QString StatusLine::status() const
{
    if (converting)
        return lastLog.isEmpty() ? QStringLiteral("Converting…") : lastLog;
    if (scanning)
        return QStringLiteral("Reading files…");
    if (besideIssue)
        return oneLine(*besideIssue);
    if (problem)
        return oneLine(*problem);
    if (!problems.isEmpty()) {
        QString text = oneLine(problems.first());
        if (problems.size() > 1)
            text += QStringLiteral("  (and %1 more)").arg(problems.size() - 1);
        return text;
    }
    if (!lastLog.isEmpty())
        return lastLog;
    return hasRows ? QStringLiteral("Ready.") : QStringLiteral("Nothing to convert");
}

QString StatusLine::detail() const
{
    if (besideIssue)
        return *besideIssue;
    if (problem)
        return *problem;
    if (!problems.isEmpty())
        return problems.join(QStringLiteral("\n\n"));
    // The stored log detail is given only when no run or scan is going on; otherwise the detail is
    // empty.
    if (!converting && !scanning)
        return lastLogDetail;
    return {};
}

bool StatusLine::hasDetail() const
{
    // Several problems count as detail even when each is a single line, because the status shows
    // only the first.
    return detail().contains(QLatin1Char('\n')) || problems.size() > 1;
}

QString StatusLine::oneLine(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString line = NamingRules::trimSpaces(pieces.value(0));
    if (!line.endsWith(QLatin1Char(':')))
        return line;
    // Example: "Cannot read these files — Clip A:" becomes "Cannot read these files.", and
    // "Skipped:" (no dash) loses its colon and becomes "Skipped.".
    qsizetype cut = line.lastIndexOf(QStringLiteral(" — "));
    if (cut < 0)
        cut = line.lastIndexOf(QStringLiteral(" - "));
    line = cut >= 0 ? line.left(cut) : line.chopped(1);
    if (!line.endsWith(QLatin1Char('.')))
        line += QLatin1Char('.');
    return line;
}
