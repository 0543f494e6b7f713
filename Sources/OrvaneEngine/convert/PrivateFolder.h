#pragma once

#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One output's private folder in a destination that other users may write into too:
// ".orvane-work-<tag>" (the engine's process id and a random part), made new with mode 0700 and
// trusted only once its descriptor shows a folder of this user's that nobody else can reach (on a drive
// that keeps no owners or modes of its own, FAT, exFAT or SMB: a folder). Only its own name stands in
// the destination. Everything else of the output is made inside it and reached through descriptors,
// where nobody else can make, rename or remove anything:
//   .lock       the run's record: the format, the output's name and this folder's own device and
//               inode; locked (flock) for as long as the run lives, which tells a dead run's apart
//   <name>      the output being written (an output's name never begins with a dot)
//   .replaced   the earlier output of that name, moved aside while the new one moves in
// The folder's own name may be changed by others at any time: it is used only to remove the folder once
// it is empty, and only while it still names this folder. Used by one thread at a time; the destination
// descriptor is borrowed and must outlive the object.
class PrivateFolder
{
public:
    static constexpr const char *replacedEntry = ".replaced";

    // What the lock file says.
    struct Record
    {
        std::optional<OutputFormat> format;
        QString name;
    };

    // Makes a new one in the destination held open as `destFd` (`dest` names it in messages) for the
    // output `name` of `format`, and locks its record. Whatever stands at the new name by the time it
    // is opened, in place of the folder made for it, is left exactly as it is and another tag is
    // tried. Throws CommandError when none can be made.
    static std::unique_ptr<PrivateFolder>
    make(int destFd, const QString &dest, const QString &name, const OutputFormat &format);
    // The entry `entry` of `destFd` when it is a private folder of this user's whose run died: a
    // trusted folder whose lock file (a plain file of this user's that no live run holds) names that
    // very folder. The object then holds the lock. Nothing for anything else, which stays untouched.
    static std::unique_ptr<PrivateFolder> claimDead(int destFd, const QByteArray &entry);
    // Whether `name` (a lock record's) can be an output's: one entry, not a hidden one.
    static bool isOutputName(const QString &name);
    // Whether `entry` has the form of a private folder's name.
    static bool hasPrivateName(const QByteArray &entry);

    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    int fd() const { return m_fd; }
    const Record &record() const { return m_record; }
    bool holds(const char *entry) const;

    // Moves the entry `entry` of this folder to `to` in the destination unless something stands there;
    // false with errno set otherwise.
    bool moveOut(const char *entry, const QByteArray &to) const;
    // Moves whatever stands at `name` in the destination to `.replaced`; false with errno set.
    bool moveAside(const QByteArray &name) const;
    // Puts the earlier output moved aside back at `name` when nothing took that name meanwhile, else
    // under a visible name that a line added to `notes` gives. False when it is still hidden here.
    bool restoreReplaced(const QString &name, QStringList &notes) const;
    // Removes of the earlier output moved aside what is the output's own (a file, a link, or a folder's
    // frames and file-manager leftovers); what else it held comes back under a visible name that a line
    // added to `notes` gives. False when something of it is still hidden here.
    bool dropReplaced(const QString &name, const OutputFormat &format, QStringList &notes) const;
    // Moves the entry `entry` of this folder into the destination under a visible name nobody has:
    // "<name> (kept)", "<name> (kept 2)" … and, should all of those be taken, one with a random part.
    std::optional<QString> keepInSight(const char *entry, const QString &name) const;
    // Removes the lock file and the folder itself when nothing else is left in it; false, and both
    // stay for the next look, otherwise. The lock is let go either way.
    bool removeIfEmpty();

private:
    PrivateFolder(int destFd, QByteArray entry, int fd, int lockFd, Record record);
    void letGo();

    int m_destFd;
    QByteArray m_entry;
    int m_fd;
    int m_lockFd;
    Record m_record;
};
