#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class PrivateFolder;

// One output under construction: written inside a private folder of its own in the destination
// (PrivateFolder), moved to its real name only when complete. An existing output of that name is
// replaced only by the complete new one, and only when the output may take its place (ExistingOutput):
// it is first moved into the private folder, looked at again there where nobody else can change it,
// and removed only once the new one stands at its name. An output that is never committed is removed
// with everything in it, and an old output moved aside goes back. The destination folder is held open
// from the start: should it be moved or renamed during the run, nothing of an unfinished output stays
// behind wherever it went. Made and used by one thread; the way out (removeUnfinished) may come from
// another.
class PartialOutput
{
public:
    // Makes the private folder and, inside it, the output (a folder for a format that writes one, else
    // an empty file). Throws CommandError when either cannot be made, or when the engine is on its way
    // out.
    PartialOutput(const QString &dest, const QString &name, const OutputFormat &format);
    ~PartialOutput();
    PartialOutput(const PartialOutput &) = delete;
    PartialOutput &operator=(const PartialOutput &) = delete;

    // What the writer writes into: the folder where the frames are made, or the file (read and write).
    // Open for as long as this object lives.
    int outputFd() const { return m_outputFd; }
    const QString &finalPath() const { return m_final; }
    // Moves the output into place; returns true when it replaced an existing one. Throws CommandError
    // when the destination is no longer where it was, or when what stands at the name may not be
    // replaced (the new output is then removed by the destructor and what was there stays).
    bool commit();
    // After a commit that replaced a folder: a line for the log when the old folder held more than its
    // frames, saying where that stays; empty otherwise.
    const QString &keptNote() const { return m_keptNote; }

    // Why the destination no longer names the folder held open ("Could not move … the destination …
    // was moved or renamed while it was written"); nothing while it does. Any thread.
    std::optional<QString> destinationLost() const;

    // On the way out: removes every output of this process still under construction (an old output
    // moved aside goes back); later outputs cannot start, and none is left half released. Safe from
    // any thread.
    static void removeUnfinished();

private:
    void makeOutput();
    void replaceMovedAside();
    // Removes the unfinished output, puts an old one moved aside back and the private folder away.
    // Called under the registry's lock.
    void release();

    QString m_dest;
    QString m_name;
    OutputFormat m_format;
    QByteArray m_encodedName;
    QString m_final;
    QString m_keptNote;
    int m_destFd = -1;
    std::unique_ptr<PrivateFolder> m_folder;
    int m_outputFd = -1;
    // Guarded by the registry of live outputs:
    bool m_committed = false;
    bool m_released = false;
};
