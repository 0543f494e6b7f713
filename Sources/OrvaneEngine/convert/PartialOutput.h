#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class PrivateFolder;

// One output under construction: written inside a private folder of its own in the destination
// (PrivateFolder), moved to its real name only when complete.
//
// What stands at the name when the output is made is held open (not followed) for the output's life and
// checked there (ExistingOutput); only that very file or folder is ever replaced. Where the drive can
// exchange two names in one step, the complete new output and whatever stands at the name change places
// at once, so the name always holds a whole output; elsewhere what stands there is moved aside into the
// private folder first. Either way, what came in is looked at again inside the private folder, where
// nobody else can change it: the earlier output held from the start is then removed as far as it is its
// own, and put back should it have changed so that it may no longer be replaced (the row fails); anything
// else that took the name meanwhile is kept whole in sight (ReplacedOutput). Each step is recorded in the
// private folder's lock before it is taken, so that what a killed run leaves is put right by its record,
// not by a guess. An output that is never committed is removed with everything in it. The destination
// folder is held open from the start: should it be moved or renamed during the run, nothing of an
// unfinished output stays behind wherever it went. Made and used by one thread; the way out
// (removeUnfinished) may come from another, and touches only outputs that never moved in.
class PartialOutput
{
public:
    // Holds and checks what stands at the name, then makes the private folder and, inside it, the
    // output (a folder for a format that writes one, else an empty file). Throws CommandError when what
    // stands at the name may not be replaced (the reason, as one line without a closing full stop),
    // when either cannot be made, or when the engine is on its way out.
    PartialOutput(const QString &dest, const QString &name, const OutputFormat &format);
    ~PartialOutput();
    PartialOutput(const PartialOutput &) = delete;
    PartialOutput &operator=(const PartialOutput &) = delete;

    // What the writer writes into: the folder where the frames are made, or the file (read and write).
    // Open for as long as this object lives.
    int outputFd() const { return m_outputFd; }
    const QString &finalPath() const { return m_final; }
    // Moves the output into place; returns true when it replaced the earlier output held. Throws
    // CommandError when the destination is no longer where it was, or when the earlier output may no
    // longer be replaced (it stays, or goes back, and the new output is removed).
    bool commit();
    // After a commit: lines for the log about what was kept in sight, and where; empty otherwise.
    const QString &keptNote() const { return m_keptNote; }

    // Why the destination no longer names the folder held open ("Could not move … the destination …
    // was moved or renamed while it was written"); nothing while it does. Any thread.
    std::optional<QString> destinationLost() const;

    // On the way out: removes every output of this process still under construction (what came in
    // from its name goes back); later outputs cannot start, and none is left half released. Outputs
    // that moved in are left to their own thread. Safe from any thread.
    static void removeUnfinished();

private:
    void makeOutput();
    // Whether the entry `entry` of the private folder is what the row held.
    bool isHeld(const char *entry) const;
    // Whether `cameIn`, what came into the private folder from the name, is the earlier output the row
    // held. When it is, but may no longer be replaced (a file was written into it meanwhile), it goes back
    // and the row fails: throws CommandError saying why. Called under the registry's lock.
    bool acceptCameIn(const char *cameIn);
    // Puts back what came in from the name and removes the output. Called under the registry's lock.
    void rollBack(QStringList &notes);
    // The way out of an output that never moved in, and the end of one that did. Called under the
    // registry's lock.
    void release();

    QString m_dest;
    QString m_name;
    OutputFormat m_format;
    QByteArray m_encodedName;
    QString m_final;
    QString m_keptNote;
    int m_destFd = -1;
    int m_heldFd = -1; // what stood at the name when the row checked it; -1 for nothing
    std::unique_ptr<PrivateFolder> m_folder;
    int m_outputFd = -1;
    // Guarded by the registry of live outputs:
    bool m_committed = false;
    bool m_released = false;
    bool m_rolledBack = false;
    bool m_exchanged = false; // the output and what stood at its name changed places
};
