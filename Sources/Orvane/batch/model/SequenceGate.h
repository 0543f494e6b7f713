#pragma once

#include "Orvane/engine/SequenceInfo.h"

#include <QSet>
#include <QString>

// Which entries of the folder an open panel shows may be picked: every frame of a TGA sequence but its
// first is held back, so that picking the first frame stands for the whole sequence. It follows one
// folder at a time: a "sequences_in" reply (or failure) for a folder no longer shown changes nothing, and
// a first frame is never held back, also when a reply lists it among the members. Paths are compared with
// their symbolic links resolved. Plain value, main thread.
class SequenceGate
{
public:
    // The panel now shows this folder: what was known of the last one no longer applies.
    void show(const QString &folder);
    QString folder() const { return m_folder; }

    // Applies the engine's answer for a folder; false (and nothing changed) when that folder is not the
    // one shown.
    bool apply(const QString &folder, const SequenceInfo &info);
    // The engine could not say: nothing is held back and the note is empty. False for a stale folder.
    bool fail(const QString &folder);

    // Whether an entry may be picked: only a ".tga" file (any case) listed as a later frame is refused.
    bool enabled(const QString &path) const;
    // The line under the file list: how many sequences the folder holds, empty for none.
    QString note() const { return m_note; }

    static QString noteFor(qint64 count);
    // The path with every symbolic link along it replaced by its target (as far as the path exists).
    static QString resolved(const QString &path);

private:
    QString m_folder;
    QSet<QString> m_disabled;
    QString m_note;
};
