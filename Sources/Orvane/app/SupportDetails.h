#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The facts that travel with a support mail, and the newest conversion log of the destination.
// Plain value record.
struct SupportDetails
{
    QString text; // the facts block: lines joined by line feeds, none at the end
    std::optional<QUrl> logURL; // file URL of the last "Orvane_Log_…" entry of the destination

    // Builds the facts from the batch window's settings, its rows' names (in list order) and its
    // destination folder; without a destination there is neither a destination line nor a log. Reads
    // the system and lists the destination; never fails. Main thread.
    static SupportDetails gather(OutputFormat format,
                                 const QString &standard,
                                 bool includeAudio,
                                 bool ignoreKey,
                                 const QStringList &itemNames,
                                 const std::optional<QUrl> &destination);

    // The machine's model (DMI product name), "unknown" when the system does not say.
    static QString machine();
    // The operating system's pretty name.
    static QString system();
    // The newest conversion log in folder: the last entry, in code-point order, whose name begins
    // with "Orvane_Log_"; none when the folder holds none or cannot be listed.
    static std::optional<QUrl> newestLog(const QString &folder);
};
