#pragma once

#include "Orvane/engine/Item.h"
#include "media/FolderListing.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Turns dropped paths into batch rows: clips, stills, TGA sequences (by the one sequence rule), SWS and
// EIF clips, and folders (their contents, sub-folders included, in natural name order). Files that
// cannot be read or are of another type are skipped with a note on standard error and kept in
// skipped() for the reply; so are entries of a folder that cannot be used (a symbolic link that loops
// or points to nothing, a name that is not valid UTF-8). One object per scan, on one thread.
class ScanCollector
{
public:
    // A path that gave nothing usable, and the one-line reason.
    struct Skipped
    {
        QString path;
        QString reason;
    };

    // Adds what one dropped path holds; false when it gave nothing usable.
    bool add(const QString &path);

    const QList<Item> &items() const { return m_items; }
    // The reason the first unusable path gave nothing, if it had one.
    const QString &firstReason() const { return m_firstReason; }
    // Every path skipped with a reason, once each, in the order met. Hidden files, the other kinds of
    // files inside folders and the frames a sequence stands for are passed over, not skipped.
    const QList<Skipped> &skipped() const { return m_skipped; }

private:
    bool addFile(const QString &path);
    bool addFolder(const QString &path);
    bool addTga(const QString &folder, const QString &name);
    bool addOther(const QString &path);
    bool addSequenceItem(const QString &folder, const QStringList &frames, const QString &displayName);
    bool append(Item item);
    void skip(const QString &path, const QString &reason);
    const FolderListing &listing(const QString &folder);

    QList<Item> m_items;
    QSet<QString> m_ids;
    QSet<QString> m_visitedFolders;
    QHash<QString, FolderListing> m_listings;
    QString m_firstReason;
    QList<Skipped> m_skipped;
    QSet<QString> m_skippedPaths; // path and reason
};
