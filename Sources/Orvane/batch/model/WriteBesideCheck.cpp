/*
 * Runs the write-beside check as a coroutine. It reads the owner's inputs, and settles at once
 * when there is no common folder or the folder cannot be written. Otherwise it awaits one size
 * estimate per row, adds them up and compares the total with the free space on the common folder's
 * drive. After every await it reads the inputs again, so a stale run stops early. The outcome goes
 * to setIssue, which signals only when the issue changes.
 */
#include "WriteBesideCheck.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

QStringList sortedIds(const QList<Item> &items)
{
    QStringList ids;
    for (const Item &item : items)
        ids.append(item.id);
    // Sorting makes a reorder of the same rows compare equal, so moving rows does not stop a run.
    ids.sort();
    return ids;
}

} // namespace

WriteBesideCheck::WriteBesideCheck(Reader read,
                                   Estimator estimate,
                                   WriteBeside::FileSystem fs,
                                   QObject *parent)
    : QObject(parent)
    , m_read(std::move(read))
    , m_estimate(std::move(estimate))
    , m_fs(std::move(fs))
{ }

QString WriteBesideCheck::differentDrives()
{
    return QStringLiteral("Those files are on different drives, so there is no single folder beside them. "
                          "Turn this off and choose a destination.");
}

QString WriteBesideCheck::cannotWrite(const QString &commonFolderPath)
{
    return QStringLiteral("Orvane cannot write to %1. The drive may be locked or read-only. Turn this off "
                          "and choose a destination.")
        .arg(commonFolderPath);
}

QString WriteBesideCheck::notEnoughRoom(const QString &commonFolderName, qint64 free, qint64 need)
{
    return QStringLiteral("Not enough room: %1 has %2 free and this batch needs about %3. Remove some rows, "
                          "or turn this off and choose a destination.")
        .arg(commonFolderName, WriteBeside::readable(free), WriteBeside::readable(need));
}

void WriteBesideCheck::setIssue(const std::optional<QString> &issue)
{
    // An unchanged outcome emits nothing, so repeated runs do not disturb listeners.
    if (m_issue == issue)
        return;
    m_issue = issue;
    emit issueChanged();
}

QCoro::Task<void> WriteBesideCheck::run()
{
    // The generation is taken before any await, so a later run always holds a larger number.
    const quint64 generation = ++m_generation;
    // self tells after each await whether the object still exists; it is checked before any member
    // is read.
    const QPointer<WriteBesideCheck> self(this);
    const Inputs start = m_read();
    // These early outcomes come before any await, so each run reaches at least this first read and
    // sets the issue.
    if (!start.writeBeside || start.items.isEmpty()) {
        setIssue(std::nullopt);
        co_return;
    }

    QList<QUrl> sources;
    for (const Item &item : start.items)
        sources.append(QUrl::fromLocalFile(item.path));
    const auto folder = WriteBeside::destination(sources, m_fs);
    if (!folder) {
        setIssue(differentDrives());
        co_return;
    }
    const QString folderPath = folder->toLocalFile();
    // The name and its slash are stripped from the end: "/a/b/Orvane" gives "/a/b".
    const QString commonPath = folderPath.left(folderPath.size() - WriteBeside::folderName().size() - 1);
    // The Orvane folder may not exist yet; writable() then climbs to the nearest existing folder,
    // usually the common one.
    if (!WriteBeside::writable(*folder, m_fs)) {
        setIssue(cannotWrite(commonPath));
        co_return;
    }

    const QStringList ids = sortedIds(start.items);
    qint64 need = 0;
    for (const Item &row : start.items) {
        // Format, standard and key are read afresh for each row, so every estimate uses the
        // settings current at that moment.
        const Inputs now = m_read();
        std::optional<qint64> bytes;
        try {
            const SizeEstimate estimate = co_await m_estimate(
                now.format.rawValue(), now.standard, row.frames, row.fps, !now.ignoreKey);
            bytes = estimate.bytes;
        } catch (...) {
            // A row the engine cannot estimate is left out of the total.
        }
        // self is tested first because reading m_generation needs a live object.
        if (!self || generation != m_generation)
            co_return;
        const Inputs after = m_read();
        // Stopping here leaves the issue as it was; the newer run that the change started decides
        // it.
        if (!after.writeBeside || sortedIds(after.items) != ids)
            co_return;
        // Estimates of zero or less are ignored, and the sum saturates at the largest qint64
        // instead of overflowing.
        if (bytes && *bytes > 0)
            need = *bytes > std::numeric_limits<qint64>::max() - need ? std::numeric_limits<qint64>::max()
                                                                      : need + *bytes;
    }

    // The free space is asked of the common folder, which exists, rather than of the Orvane
    // folder, which may not.
    const auto free = WriteBeside::freeSpace(QUrl::fromLocalFile(commonPath), m_fs);
    // An unknown free space, or a total of zero because no row was estimated, never blocks.
    if (free && need >= 1 && *free < need)
        setIssue(notEnoughRoom(QFileInfo(commonPath).fileName(), *free, need));
    else
        setIssue(std::nullopt);
}
