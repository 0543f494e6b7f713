#pragma once

#include "TestFolder.h"

#include <QString>

// A drive image of the test's own, mounted through a loop device, and mounted again each time through a
// loop device attached anew while the one before is still attached, so that it comes back under another
// device number, as a drive plugged in again can. Each mount is checked to be this image (a mark written
// on it at first): other programs may attach and detach loop devices meanwhile (copies of these tests
// take turns at it). The drive is never mounted through two devices at once, nor mounted again before the
// device it was mounted through is let go (by the daemon of a drive served in user space too). Skips
// (skipReason) where loop devices, mounts or the drive's tools are not there. Used by the test's thread.
class LoopDrive
{
public:
    enum class Kind {
        ext4, // keeps inode numbers and birth times
        ext4WithoutBirth, // 128-byte inodes: inode numbers last and are reused, no birth times
        exfatInUserSpace, // exFAT served by exfat-fuse: numbers inodes afresh at each mount, no owners,
                          // names compared without regard to case
        ntfsInUserSpace, // NTFS served by ntfs-3g: no owners (every entry the mounting user's, open to all)
        btrfs, // keeps inode numbers, birth times and owners
    };

    explicit LoopDrive(Kind kind = Kind::ext4);
    ~LoopDrive();
    LoopDrive(const LoopDrive &) = delete;
    LoopDrive &operator=(const LoopDrive &) = delete;

    const QString &skipReason() const { return m_skip; }
    const QString &path() const { return m_mountPoint; }

    // Unmounts the drive and mounts it again through another loop device; gives why not.
    QString mountAgain();

private:
    bool mount(const QString &device, QString &out) const;
    bool unmount(QString &out) const;
    // Detaches `device` and waits until whatever held it has let it go.
    bool detach(const QString &device, QString &out) const;

    Kind m_kind;
    TestFolder m_folder;
    QString m_image;
    QString m_mountPoint;
    QByteArray m_mark;
    QString m_device; // the one mounted
    QString m_skip;
    bool m_marked = false;
};
