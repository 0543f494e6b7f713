#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QString>

// One output under construction: written under a hidden temporary name in the destination, moved to
// its real name only when complete. An existing output of that name is replaced only by the complete
// new one, and only when the output may take its place (ExistingOutput); an output that is never
// committed is removed with everything in it. Used by one thread.
//
// Every output has a tag of its own (process id and a random part), so engines writing the same name
// into one folder never touch each other's work:
//   .orvane-run-<tag>              the output's name; locked (flock) for as long as this object lives
//   .orvane-partial-<tag>-<name>   the output being written
//   .orvane-replaced-<tag>         an existing folder output, moved aside while the new one moves in
// The destination folder is held open from the start, and these names are made, moved and removed
// relative to it: should the folder be moved or renamed during the run, nothing of an unfinished
// output stays behind wherever it went.
// A run that dies leaves its lock file unlocked; the next run in that folder, or the next check of
// names for it ("validate"), finds it and puts things right (recoverLeftovers).
class PartialOutput
{
public:
    // Makes the lock file; for a format that writes a folder, makes the folder. Throws CommandError
    // when either cannot be made, or when the engine is on its way out.
    PartialOutput(const QString &dest, const QString &name, const OutputFormat &format);
    ~PartialOutput();
    PartialOutput(const PartialOutput &) = delete;
    PartialOutput &operator=(const PartialOutput &) = delete;

    // Where the writer writes, through the destination's path as it was given.
    const QString &tempPath() const { return m_temp; }
    const QString &finalPath() const { return m_final; }
    // Moves the output into place; returns true when it replaced an existing one. Throws CommandError
    // when the destination is no longer where it was, or when what stands at the name may not be
    // replaced (the temporary is then removed by the destructor and what was there stays).
    bool commit();

    // Puts right what runs that died left in dest (never what a live run is working on): an old
    // output moved aside goes back to its name when nothing took that name, else it is removed; the
    // dead run's unfinished output is removed. Only lock files that nobody holds are acted on, and only
    // the names their own tag makes are touched. Missing or unreadable dest: nothing to do.
    static void recoverLeftovers(const QString &dest);
    // On the way out: removes every output of this process still under construction, and the lock
    // files of all; later outputs cannot start, and none is left half released. Safe from any thread.
    static void removeUnfinished();
    // `text` with the hidden part of temporary names taken out, so a reason names the output.
    static QString withoutHiddenNames(QString text);

private:
    void release();
    // Throws when dest no longer names the folder held open.
    void requireDestinationInPlace() const;
    void replaceFolder(const QByteArray &aside);

    QString m_dest;
    QString m_name;
    OutputFormat m_format;
    QString m_tag;
    QByteArray m_lockName;
    QByteArray m_tempName;
    QByteArray m_finalName;
    QString m_temp;
    QString m_final;
    int m_dirFd = -1;
    int m_lockFd = -1;
    bool m_committed = false; // guarded by the registry of live outputs
    bool m_asideKept = false; // an old output moved aside could not go back to its name
};
