#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// One output's private folder in a destination that other users may write into too:
// ".orvane-work-<tag>" (the engine's process id and a random part), made new with mode 0700 and
// trusted only once its descriptor shows a folder of this user's that nobody else can reach (on a drive
// that keeps no owners or modes of its own, FAT, exFAT or SMB: a folder). Only its own name stands in
// the destination. Everything else of the output is made inside it and reached through descriptors,
// where nobody else can make, rename or remove anything:
//   .lock       the run's record: the step the run has reached, the identities of the output being
//               written, of what stood at the output's name when the row checked it and of this folder,
//               the format and the output's name; locked (flock) for as long as the run lives
//   <name>      the output being written (an output's name never begins with a dot)
//   .replaced   what stood at the output's name, moved in as the new output moved out
// The folder itself is locked too (flock on its own descriptor), from the moment it is opened: a folder
// of this user's with that name, empty, without a record and locked by nobody was left by an engine
// killed before it wrote its record.
//
// Identities survive a remount and tell a copy apart: a file's inode number and, where the drive gives
// one, its birth time; on a drive that keeps neither owners nor inode numbers across mounts, the birth
// time, or else this folder's own tag. Records of the build before (the folder's device and inode, no
// steps) are still read, by their own rule.
//
// The folder's own name may be changed by others at any time: it is used only to remove the folder once
// it is empty, and only while it still names this folder. Used by one thread at a time; the destination
// descriptor is borrowed and must outlive the object. What becomes of what came in at `.replaced` is
// ReplacedOutput's.
class PrivateFolder
{
public:
    static constexpr const char *replacedEntry = ".replaced";

    // What a file is, for as long as it lives on its drive.
    struct Identity
    {
        quint64 inode = 0;
        bool hasBirth = false;
        qint64 birthSeconds = 0;
        quint32 birthNanoseconds = 0;
    };

    // The step a run has reached, recorded before the run takes it, so that what it left can be put
    // right without guessing.
    enum class Step {
        writing, // the output is written inside; nothing at its name was touched
        placing, // the output moves out to its name, alone or changing places with what stands there
        aside, // what stood at the name is moved to .replaced, then the output moves out (drives that
               // cannot exchange two names)
        inPlace, // the output stands at its name; what came in is looked at and removed or kept
        rollingBack, // the run failed: what came in goes back, the output is removed
    };

    // What the lock file says.
    struct Record
    {
        std::optional<OutputFormat> format;
        QString name;
        std::optional<Step> step; // nothing in a record of the build before
        std::optional<Identity> output; // the output being written, once it is made
        std::optional<Identity> held; // what stood at the name when the row checked it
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
                                               const std::optional<Identity> &held);
    // The entry `entry` of `destFd` when it is a private folder of this user's whose run died: a
    // trusted folder whose lock file (a plain file of this user's that no live run holds) names that
    // very folder. The object then holds both locks. Nothing for anything else, which stays untouched.
    static std::unique_ptr<PrivateFolder> claimDead(int destFd, const QByteArray &entry);
    // Removes the entry `entry` of `destFd` when it is a private folder of this user's that an engine
    // left before it wrote its record: trusted, locked by nobody, and empty but for an empty lock file
    // that nobody holds. Returns whether it did; anything else stays untouched.
    static bool removeIfAbandoned(int destFd, const QByteArray &entry);
    // Whether `name` (a lock record's) can be an output's: one entry, not a hidden one.
    static bool isOutputName(const QString &name);
    // Whether `entry` has the form of a private folder's name.
    static bool hasPrivateName(const QByteArray &entry);
    // The identity of the entry `entry` of `dirFd` (not followed when it is a link); of `dirFd` itself
    // for "".
    static std::optional<Identity> identityOf(int dirFd, const char *entry);

    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    int fd() const { return m_fd; }
    int destFd() const { return m_destFd; }
    const Record &record() const { return m_record; }
    bool holds(const char *entry) const;
    // Whether `id` is the identity `expected` by the rule of this folder's drive; false when either is
    // unknown.
    bool same(const std::optional<Identity> &id, const std::optional<Identity> &expected) const;
    // Whether the entry `entry` of the destination (`inside` false) or of this folder is the output the
    // record names.
    bool isOwnOutput(const char *entry, bool inside = true) const;
    // The longest name, in bytes, the destination's drive takes.
    qsizetype nameLimit() const;
    // Where `entry` of this folder is, for messages.
    QString shownPath(const char *entry) const;

    // Record the output made inside, and the step about to be taken. False with errno set when the
    // lock file cannot be written.
    bool recordOutput(const Identity &output);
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
    // Removes the lock file and the folder itself when nothing else is left in it; false, and both
    // stay for the next look, otherwise. The lock is let go either way.
    bool removeIfEmpty();

private:
    PrivateFolder(int destFd, QByteArray entry, int fd, int lockFd, Record record);
    void letGo();
    bool writeAt(qsizetype offset, const QByteArray &field);

    int m_destFd;
    QByteArray m_entry;
    int m_fd;
    int m_lockFd;
    Record m_record;
    bool m_inodesKept;
};
