/*
 * Builds the plain-text facts block for a support message and finds the newest log in the
 * destination. gather appends lines in a fixed order: version, system, machine, settings,
 * destination, then file names capped at twenty. It joins them with line feeds and looks up the
 * log using the same trimmed folder path. machine reads the DMI product name from sysfs, and
 * newestLog picks its result by UTF-8 byte order.
 */
#include "SupportDetails.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

namespace {

QString yesNo(bool on)
{
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

QString folderPath(const QUrl &folder)
{
    // Trailing slashes are removed but a lone "/" is kept; for example, "/media/out//" becomes
    // "/media/out".
    QString path = folder.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

SupportDetails SupportDetails::gather(OutputFormat format,
                                      const QString &standard,
                                      bool includeAudio,
                                      bool ignoreKey,
                                      const QStringList &itemNames,
                                      const std::optional<QUrl> &destination)
{
    // ORVANE_VERSION must be defined at build time; an empty value shows as "?".
    const QString version = QStringLiteral(ORVANE_VERSION);
    QStringList lines;
    lines << QStringLiteral("Orvane ") + (version.isEmpty() ? QStringLiteral("?") : version);
    lines << system();
    lines << QStringLiteral("Machine: ") + machine();
    lines << QStringLiteral("Output format: ") + format.rawValue();
    // The standard line appears only for formats that show a video standard.
    if (format.showsVideoStandard())
        lines << QStringLiteral("Video standard: ") + standard;
    lines << QStringLiteral("Include audio: ") + yesNo(includeAudio);
    lines << QStringLiteral("Ignore key: ") + yesNo(ignoreKey);
    if (destination)
        lines << QStringLiteral("Destination: ") + folderPath(*destination);

    // For example, 25 names give "Files (25):", twenty indented names and "… and 5 more".
    constexpr qsizetype shownNames = 20;
    if (itemNames.isEmpty()) {
        lines << QStringLiteral("Files: none loaded");
    } else {
        lines << QStringLiteral("Files (%1):").arg(itemNames.size());
        for (qsizetype i = 0; i < itemNames.size() && i < shownNames; ++i)
            lines << QStringLiteral("  ") + itemNames.at(i);
        if (itemNames.size() > shownNames)
            lines << QStringLiteral("  \u2026 and %1 more").arg(itemNames.size() - shownNames);
    }

    SupportDetails details;
    // The lines are joined with line feeds, with none after the last line.
    details.text = lines.join(u'\n');
    if (destination)
        details.logURL = newestLog(folderPath(*destination));
    return details;
}

QString SupportDetails::machine()
{
    // A missing or unreadable file, or one that holds only whitespace, gives "unknown"; trimmed
    // also drops the file's trailing newline.
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QString name = QString::fromUtf8(file.readAll()).trimmed();
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString SupportDetails::system()
{
    return QSysInfo::prettyProductName();
}

std::optional<QUrl> SupportDetails::newestLog(const QString &folder)
{
    const QDir dir(folder);
    // The listing includes hidden and system entries, directories too, unsorted, since the loop
    // finds the maximum itself. A folder that cannot be listed gives an empty list, and so no log.
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // UTF-8 bytes compare in code-point order, unlike UTF-16 units.
    std::optional<QByteArray> last;
    QString lastName;
    for (const QString &name : names) {
        // The prefix match is case-sensitive, so "orvane_log_1" is ignored.
        if (!name.startsWith(QLatin1String("Orvane_Log_"), Qt::CaseSensitive))
            continue;
        const QByteArray bytes = name.toUtf8();
        // The comparison is by bytes, not numbers. For example, "Orvane_Log_2" beats
        // "Orvane_Log_10", because '2' sorts after '1'.
        if (!last || *last < bytes) {
            last = bytes;
            lastName = name;
        }
    }
    if (!last)
        return std::nullopt;
    return QUrl::fromLocalFile(dir.filePath(lastName));
}
