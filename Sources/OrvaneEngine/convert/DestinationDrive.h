#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

struct stat;

// What the drive holding a destination keeps, for telling what is the engine's own there. Whose files
// are whose is learnt from the drive itself, not from its kind: a drive served in user space may keep
// owners (a bind mount) or not (exFAT), and FAT, exFAT and NTFS drives show every file with the owner and
// mode they were mounted with. So the owner (and whether modes stick) is taken from a file this engine
// makes in the destination, under a private folder's name, made new and looked at through its own
// descriptor, so that nobody can show it another one; it is removed at once. That file is a change in
// the destination, which whoever watches the folder sees: it is made at most once for each mounted drive
// in the engine's life (DriveOwners keeps what was learnt until the drive is unmounted), so that a look
// that finds nothing new makes no entry in the destination. Whether inode numbers last from one mount
// to the next is known by the kind only: FAT, exFAT and NTFS drives, network shares and drives served in
// user space number them anew. Made for one destination held open (borrowed, it must outlive the
// object); used by one thread.
class DestinationDrive
{
public:
    // `dest` is the destination's path, as given, for where it lies on its drive.
    DestinationDrive(int destFd, const QString &dest);

    bool inodesLast() const { return m_inodesLast; }
    // Whether `st`, of a file or folder opened there without following links, shows the owner this drive
    // gives what this engine makes, and, where the drive keeps modes, is open to nobody else. Learns the
    // drive the first time a folder does not show this user's own and private, unless it was learnt
    // before while it stayed mounted.
    bool isOwn(const struct stat &st);
    // The destination's path from the top of its drive, as bytes ("/show" for a drive mounted at
    // /media/usb and the destination /media/usb/show): what lasts of where it is when the drive is
    // mounted again elsewhere; "/" for the top itself. Empty when it cannot be told.
    const QByteArray &place();
    // Whether two places name one folder, compared as this drive compares names: without regard to case
    // where it folds case (FAT, exFAT), byte for byte elsewhere (drives served in user space whose names
    // are case-sensitive too). Whether it folds is learnt from the drive, not from its kind: by looking
    // up `entry`, a name in the destination with letters in it, in the other case.
    bool samePlace(const QByteArray &a, const QByteArray &b, const QByteArray &entry) const;

private:
    void learnOwner();

    int m_destFd;
    QString m_dest;
    bool m_inodesLast;
    bool m_learnt = false;
    uid_t m_owner;
    bool m_modesKept = true;
    std::optional<QByteArray> m_place;
};
