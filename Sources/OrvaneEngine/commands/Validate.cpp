#include "Validate.h"

#include "Orvane/engine/NameLimit.h"
#include "Orvane/engine/OutputFormat.h"
#include "convert/ExistingOutput.h"
#include "convert/LeftoverRecovery.h"
#include "convert/RunLog.h"
#include "core/CommandError.h"
#include "core/RequestArgs.h"
#include "media/PathCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
struct Entry
{
    QString label;
    QString value;
};

QList<Entry> readEntries(const RequestArgs &args)
{
    QList<Entry> entries;
    if (!args.has(QStringLiteral("entries")) && args.has(QStringLiteral("values"))) {
        const QStringList values = args.strings({QStringLiteral("values")});
        for (qsizetype i = 0; i < values.size(); ++i)
            entries.append({QStringLiteral("row %1").arg(i + 1), values[i]});
        return entries;
    }
    const QJsonArray array = args.array({QStringLiteral("entries")});
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject entry = array[i].toObject();
        const QJsonValue value = entry.value(QStringLiteral("value"));
        if (!array[i].isObject() || !value.isString())
            args.fail(QStringLiteral("entry %1 of \"entries\" needs a text \"value\"").arg(i + 1));
        const QJsonValue label = entry.value(QStringLiteral("label"));
        entries.append(
            {label.isString() ? label.toString() : QStringLiteral("row %1").arg(i + 1), value.toString()});
    }
    return entries;
}

std::optional<OutputFormat> formatForMode(const QString &mode)
{
    for (const OutputFormat &format : OutputFormat::allCases()) {
        if (format.bespokeMode() == mode)
            return format;
    }
    return std::nullopt;
}

QString rowsSentence(qsizetype count, const QString &mode)
{
    const bool one = count == 1;
    const QString rows = one ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(count);
    if (mode == QLatin1String("sony"))
        return rows
               + (one ? QStringLiteral(" needs a four-character clip name")
                      : QStringLiteral(" need a four-character clip name"));
    if (mode == QLatin1String("mov"))
        return rows
               + (one ? QStringLiteral(" has a file name that cannot be used")
                      : QStringLiteral(" have a file name that cannot be used"));
    return rows
           + (one ? QStringLiteral(" needs a clip number from 1 to 9999")
                  : QStringLiteral(" need a clip number from 1 to 9999"));
}

// The rows a problem names, one line each with what was typed, so the problem's full text shows what
// to mend; its first line stays the sentence the status line shows.
QString typedLines(const QList<Entry> &rows)
{
    QString lines;
    for (const Entry &row : rows) {
        lines += u'\n' + row.label;
        lines += row.value.isEmpty() ? QStringLiteral(" is empty") : QStringLiteral(": “%1”").arg(row.value);
    }
    return lines;
}

bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The problem with writing into `dest`, if any: a file in its place, or a nearest existing folder on
// the way up that this process may not write into (the run would have to create dest there).
std::optional<QString> destinationProblem(const QString &dest)
{
    // Text that names no folder: encoding it would name another one.
    if (const auto shown = PathCheck::withLoneSurrogates(dest))
        return QStringLiteral("The destination's name is not valid UTF-8: %1.").arg(*shown);
    // A link that leads nowhere: the run could neither write into it nor make a folder in its place.
    if (const auto broken = PathCheck::brokenLinkOnTheWay(dest)) {
        const QString phrase = PathCheck::linkPhrase(broken->link);
        if (broken->itself)
            return QStringLiteral("The destination %1: %2.").arg(phrase, dest);
        return QStringLiteral("The destination lies behind %1, which %2.").arg(broken->path, phrase);
    }
    const QFileInfo info(dest);
    if (info.exists() && !info.isDir())
        return QStringLiteral("The destination is a file, not a folder: %1.").arg(dest);
    QString folder = QDir::cleanPath(info.absoluteFilePath());
    while (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    const QFileInfo existing(folder);
    if (!existing.isDir() || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("Orvane cannot write to %1.").arg(folder);
    return std::nullopt;
}

} // namespace

QJsonObject Commands::validate(const RequestArgs &args)
{
    const QString mode = args.string({QStringLiteral("mode")});
    const QString dest = args.string({QStringLiteral("dest"), QStringLiteral("destination")});
    // An empty destination means none is chosen yet.
    if (!dest.isEmpty())
        args.requireAbsolute(QStringLiteral("dest"), dest);
    const QList<Entry> entries = readEntries(args);
    // No mode: the formats whose outputs are named after their sources, where only the destination
    // is checked.
    const std::optional<OutputFormat> format = formatForMode(mode);
    if (!format && !mode.isEmpty())
        throw CommandError(QStringLiteral("Unknown naming mode \"%1\".").arg(mode));

    const qsizetype count = entries.size();
    QStringList names;
    QStringList codes(count);
    QStringList invalidLabels;
    QList<Entry> invalidRows;
    for (const Entry &entry : entries)
        names.append(format ? format->previewName(entry.value, QString()) : QString());

    // Case-insensitive, because the volumes the outputs land on often are.
    QHash<QString, QList<qsizetype>> rowsOfName;
    QStringList repeatedInOrder;
    for (qsizetype i = 0; i < count; ++i) {
        if (names[i].isEmpty()) {
            // A blank MOV row is fine: the run names it after its source.
            const bool blankMov
                = mode == QLatin1String("mov") && NamingRules::trimSpaces(entries[i].value).isEmpty();
            if (format && !blankMov) {
                codes[i] = QStringLiteral("invalid");
                invalidLabels.append(entries[i].label);
                invalidRows.append(entries[i]);
            }
            continue;
        }
        QList<qsizetype> &rows = rowsOfName[names[i].toCaseFolded()];
        rows.append(i);
        if (rows.size() == 2)
            repeatedInOrder.append(names[i].toCaseFolded());
    }

    QStringList problems;
    if (!dest.isEmpty()) {
        if (const std::optional<QString> problem = destinationProblem(dest))
            problems.append(*problem);
        else {
            // What runs that died while writing here left (hidden, and as large as their outputs got)
            // is put right before the names are looked for; live runs' files stay untouched. Each thing
            // it does, a log of its own in that folder says the moment it is done; what that log cannot
            // take, the reply says.
            RunLog log(dest);
            QStringList unsaid;
            LeftoverRecovery::recoverIn(dest, [&](const QString &line) {
                if (!log.note(line))
                    unsaid.append(line);
            });
            log.finish();
            if (!unsaid.isEmpty())
                problems.append(
                    QStringLiteral("Could not write the log of the check of the output names into "
                                   "%1: %2 — what it would say:")
                        .arg(dest, log.failure())
                    + u'\n' + unsaid.join(u'\n'));
        }
    }
    if (!invalidLabels.isEmpty())
        problems.append(rowsSentence(invalidLabels.size(), mode) + QStringLiteral(" — ")
                        + invalidLabels.join(QStringLiteral(", ")) + u':' + typedLines(invalidRows));
    for (const QString &key : repeatedInOrder) {
        const QList<qsizetype> &rows = rowsOfName[key];
        QStringList labels;
        QList<Entry> repeated;
        for (qsizetype row : rows) {
            codes[row] = QStringLiteral("duplicate");
            labels.append(entries[row].label);
            repeated.append(entries[row]);
        }
        problems.append(QStringLiteral("Several rows would write %1 — %2:")
                            .arg(names[rows.first()], labels.join(QStringLiteral(", ")))
                        + typedLines(repeated));
    }
    if (!dest.isEmpty() && format) {
        // A name the drive cannot hold fails the row as the run makes its output: said now, in the
        // run's words.
        const NameLimit::Rule limit = NameLimit::of(dest);
        for (qsizetype i = 0; i < count; ++i) {
            const QString longest = names[i].isEmpty() ? QString() : format->longestEntryName(names[i]);
            if (!limit.fits(longest))
                problems.append(QStringLiteral("Could not write %1: %2 — ")
                                    .arg(longest, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)))
                                + entries[i].label + u':' + typedLines({entries[i]}));
        }
        for (qsizetype i = 0; i < count; ++i) {
            if (!codes[i].isEmpty() || names[i].isEmpty() || !existsAt(dest + u'/' + names[i]))
                continue;
            codes[i] = QStringLiteral("exists");
            // What stands there is not what the output would have written: the run would not replace
            // it, so the row could only fail.
            if (const auto obstacle = ExistingOutput::obstacle(dest, names[i], *format))
                problems.append(*obstacle + QStringLiteral(" — ") + entries[i].label + u':'
                                + typedLines({entries[i]}));
        }
    }

    return QJsonObject {{QStringLiteral("codes"), QJsonArray::fromStringList(codes)},
                        {QStringLiteral("problems"), QJsonArray::fromStringList(problems)},
                        {QStringLiteral("names"), QJsonArray::fromStringList(names)}};
}
