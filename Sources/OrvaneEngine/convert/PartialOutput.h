#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// One output under construction: written under a hidden temporary name in the destination, moved to
// its real name only when complete. An existing output of that name is replaced only by the complete
// new one, and only when the output may take its place (ExistingOutput); an output that is never
// committed is removed with everything in it. Used by one thread.
//
// Every output has a tag of its own (process id and a random part), so engines writing the same name
// into one folder never touch each other's work:
//   .orvane-run-<tag>              the output's format, name and the identity of its temporary;
//                                  locked (flock) for as long as this object lives
//   .orvane-partial-<tag>-<name>   the output being written
//   .orvane-replaced-<tag>         an existing folder output, moved aside while the new one moves in
// The destination folder is held open from the start, and these names are made, moved and removed
// relative to it: should the folder be moved or renamed during the run, nothing of an unfinished
// output stays behind wherever it went. The destination may be shared with other users who can
// write into it: every name is made new (never opened over what is there, never through a link), the
// temporary is private to this user until it moves into place, and the writers write into the very
// file or folder that was made.
// A run that dies leaves its lock file unlocked; the next run in that folder, or the next check of
// names for it ("validate"), finds it and puts things right (recoverLeftovers).
class PartialOutput
{
public:
    // Makes the lock file and the temporary (a folder for a format that writes one). Throws
    // CommandError when either cannot be made, or when the engine is on its way out.
    PartialOutput(const QString &dest, const QString &name, const OutputFormat &format);
    ~PartialOutput();
    PartialOutput(const PartialOutput &) = delete;
    PartialOutput &operator=(const PartialOutput &) = delete;

    // What the writer writes into: the temporary made here, held open (the file, open for reading and
    // writing, or the folder the frames are made in).
    int outputFd() const { return m_tempFd; }
    const QString &finalPath() const { return m_final; }
    // Moves the output into place; returns true when it replaced an existing one. Throws CommandError
    // when the destination is no longer where it was, when the temporary is no longer the one made
    // here, or when what stands at the name may not be replaced (the temporary is then removed by the
    // destructor and what was there stays).
    bool commit();
    // After a commit that replaced a folder: a line for the log when the old folder held more than its
    // frames, saying where that stays; empty otherwise.
    const QString &keptNote() const { return m_keptNote; }

    // Why the destination no longer names the folder held open ("Could not move … the destination …
    // was moved or renamed while it was written"); nothing while it does. Any thread.
    std::optional<QString> destinationLost() const;

    // Puts right what runs of this user that died left in dest (never what a live run is working on,
    // nor what another user's lock file names): an old output moved aside goes back to its name when
    // the new one never moved in and nothing took that name; once the new one had moved in, only the
    // old one's own frames are removed. What is not the output's own is never removed: it stays, under
    // a visible name. The dead run's unfinished output is removed. Returns a line for the log for each
    // thing kept under a new name. Missing or unreadable dest: nothing to do.
    static QStringList recoverLeftovers(const QString &dest);
    // On the way out: removes every output of this process still under construction, and the lock
    // files of all; later outputs cannot start, and none is left half released. Safe from any thread.
    static void removeUnfinished();
    // `text` with the hidden part of temporary names taken out, so a reason names the output.
    static QString withoutHiddenNames(QString text);

private:
    void release();
    void makeLock();
    // False when something stands at the temporary's name already.
    bool makeTemporary();
    void openToTheUser();
    void removeTemporary();
    // Throws when dest no longer names the folder held open.
    void requireDestinationInPlace() const;
    void replaceFolder(const QByteArray &aside);
    void removeReplaced(const QByteArray &aside);

    QString m_dest;
    QString m_name;
    OutputFormat m_format;
    QString m_tag;
    QByteArray m_lockName;
    QByteArray m_tempName;
    QByteArray m_finalName;
    QString m_final;
    QString m_keptNote;
    int m_dirFd = -1;
    int m_lockFd = -1;
    int m_tempFd = -1; // the temporary itself, open for as long as it is written
    dev_t m_tempDev = 0;
    ino_t m_tempIno = 0;
    bool m_committed = false; // guarded by the registry of live outputs
    bool m_asideKept = false; // an old output moved aside is still there: its lock file stays
};
