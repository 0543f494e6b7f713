#pragma once

#include "FileIdentity.h"
#include "WorkRecord.h"

#include "Orvane/engine/NameLimit.h"
#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class DestinationDrive;

// One output's private folder in a destination that other users may write into too:
// ".orvane-work-<tag>" (the engine's process id and a random part), made new with mode 0700 and
// trusted only once its descriptor shows the owner this drive gives what this engine makes, and, where
// the drive keeps modes, that nobody else can reach it (DestinationDrive). Only its own name stands in
// the destination. Everything else of the output is made inside it and reached through descriptors,
// where nobody else can make, rename or remove anything:
//   .lock       the run's record (WorkRecord), locked (flock) for as long as the run lives
//   <name>      the output being written (an output's name never begins with a dot)
//   .replaced   what stood at the output's name, moved in as the new output moved out
// The folder itself is locked too (flock on its own descriptor), from the moment it is opened: a folder
// of this user's with that name, empty, without a record and locked by nobody was left by an engine
// killed before it wrote its record.
//
// A dead run's folder is known again, also after its drive was mounted again, by what lasts of it: where
// inode numbers last, by its own inode number and what tells a reuse apart (birth time, file handle),
// whatever its name is now; where the drive numbers inodes anew, by its own tag and where the destination
// lies on the drive (a copy elsewhere is not it), and its birth time where the drive gives one. A folder
// of this user's that is not known so (renamed or copied where nothing proves it, moved here from another
// drive, or without a record that can be read) is still handed out, never as the run's own: what it
// holds is only brought into sight.
//
// The folder's own name may be changed by others at any time: it is used only to remove the folder once
// it is empty, and only while it still names this folder. Used by one thread at a time; the destination
// descriptor is borrowed and must outlive the object. What becomes of what came in at `.replaced` is
// ReplacedOutput's.
class PrivateFolder
{
public:
    static constexpr const char *replacedEntry = ".replaced";
    using Step = WorkRecord::Step;
    // Whether a dead run's folder is the one its record names.
    enum class Known {
        proven, // by what lasts of it on its drive: put right by its record
        notNamed, // its record names another folder, or nothing on its drive tells it from a copy: what it
                  // holds is only brought into sight
        noRecord, // it holds no record that can be read: what it holds is only brought into sight
    };

    // Makes a new one in the destination held open as `destFd` (`dest` names it in messages) for the
    // output `name` of `format`, and locks it and its record (step "writing"; `held` is what stands at
    // the name, held by the run). Whatever stands at the new name by the time it is opened, in place of
    // the folder made for it, is left exactly as it is and another tag is tried. Throws CommandError
    // when none can be made.
    static std::unique_ptr<PrivateFolder> make(int destFd,
                                               const QString &dest,
                                               const QString &name,
                                               const OutputFormat &format,
                                               const std::optional<FileIdentity> &held);
    // The entry `entry` of `destFd` (on `drive`) when it is a private folder of this user's that no live
    // run holds: a folder under a private folder's name that shows this user as its owner, that nobody
    // has locked, and whose lock file, where it has one, nobody holds either. known() says whether its
    // record names it, which a folder that is not trusted (open to others) never is; the object holds the
    // folder's lock, and the lock file's where that is a plain file of the folder's owner. Nothing for
    // anything else (another user's folder, a live run's), which stays untouched.
    static std::unique_ptr<PrivateFolder>
    claimDead(int destFd, const QByteArray &entry, DestinationDrive &drive);
    // Removes the file `entry` of `destFd` (on `drive`) when it is what an engine killed while it learnt
    // its drive left under a private folder's name: an empty file of this user's that nobody holds.
    // Returns whether it did; anything else stays untouched.
    static bool removeIfAbandoned(int destFd, const QByteArray &entry, DestinationDrive &drive);
    // Whether `name` (a lock record's) can be an output's: one entry, not a hidden one.
    static bool isOutputName(const QString &name);
    // Whether `entry` has the form of a private folder's name.
    static bool hasPrivateName(const QByteArray &entry);
    // A private folder's name that no other engine, here or on another machine, picks.
    static QByteArray newEntryName();

    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    int fd() const { return m_fd; }
    const WorkRecord &record() const { return m_record; }
    Known known() const { return m_known; }
    // Whether inode numbers on this folder's drive last from one mount to the next, so that an identity
    // can prove anything at all.
    bool inodesLast() const { return m_inodesLast; }
    // Whether it is trusted as a private folder of this user's (DestinationDrive::isOwn); a dead run's
    // folder that is not is open to others, and never known as its record's.
    bool trusted() const { return m_trusted; }
    // Whether nobody else can have reached into this folder: it shows this user's, open to nobody else.
    // Not so where the drive shows every entry as the user's, and open (FAT, exFAT, NTFS): there nothing
    // tells whose an entry inside is.
    bool closedToOthers() const { return m_closed; }
    // Whether the entry `entry` of this folder is the lock file this object holds.
    bool isHeldLock(const char *entry) const;
    bool holds(const char *entry) const;
    // Whether the entry `entry` of the destination (`inside` false) or of this folder is the output the
    // record names: for a live run by the output it holds open, which tells for sure; for a dead run's
    // by the identity recorded.
    FileIdentity::Match outputMatch(const char *entry, bool inside = true) const;
    bool isOwnOutput(const char *entry, bool inside = true) const;
    // Whether the output the record names can be seen now standing whole at its name in the destination
    // (ExistingOutput::standsWhole) and, where identities last, proven the run's own.
    bool outputStandsWhole() const;
    // Whether the entry `entry` of this folder is what stood at the name when the row checked it, by the
    // identity recorded.
    FileIdentity::Match heldMatch(const char *entry) const;
    // The longest name the destination's drive takes, counted as that drive counts a name's length.
    NameLimit::Rule nameLimit() const;
    // Where `entry` of this folder is, for messages; the folder itself for "".
    QString shownPath(const char *entry) const;

    // The output made inside, held open by the live run (borrowed: it must stay open until
    // outputClosed() or while this object lives), recorded. False with errno set when the lock file
    // cannot be written.
    bool recordOutput(int outputFd);
    // The live run closes its output: it is no longer told by its descriptor.
    void outputClosed() { m_outputFd = -1; }
    // Records the step about to be taken. False with errno set when the lock file cannot be written.
    bool recordStep(Step step);

    // Moves the entry `entry` of this folder to `to` in the destination unless something stands there;
    // false with errno set otherwise.
    bool moveOut(const char *entry, const QByteArray &to) const;
    // Moves whatever stands at `name` in the destination to `.replaced`; false with errno set.
    bool moveAside(const QByteArray &name) const;
    // The entry `entry` of this folder and whatever stands at `name` in the destination change places
    // in one step; false with errno set (EINVAL or EOPNOTSUPP where the drive cannot).
    bool exchange(const char *entry, const QByteArray &name) const;
    // Renames `from` to `to` inside this folder unless something stands there.
    bool rename(const char *from, const char *to) const;
    // Moves this folder itself to `to` in the destination unless something stands there, and lets go of
    // its locks: it is no private folder from then on. False with errno set otherwise.
    bool moveIntoSight(const QByteArray &to);
    // Removes the lock file this object holds, and lets go of it.
    void dropRecord();
    // Removes the lock file this object holds and the folder itself when nothing else is left in it;
    // false, and both stay for the next look, otherwise. The lock is let go either way.
    bool removeIfEmpty();

private:
    PrivateFolder(int destFd, QByteArray entry, int fd, int lockFd, WorkRecord record, bool inodesLast);
    void letGo();
    bool writeAt(qsizetype offset, const QByteArray &field);

    int m_destFd;
    QByteArray m_entry;
    int m_fd;
    int m_lockFd;
    WorkRecord m_record;
    bool m_inodesLast;
    bool m_trusted = true;
    bool m_closed = true;
    int m_outputFd = -1; // the live run's output
    Known m_known = Known::proven;
};
