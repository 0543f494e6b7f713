#include "LoopDrive.h"

#include "SharedDestinationSupport.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Held while loop devices are attached, mounted, unmounted and detached: copies of the tests running at
// once find, take and give back loop devices one at a time, so that none mounts a device another is
// still setting up or letting go.
class LoopDevicesHeld
{
public:
    LoopDevicesHeld()
    {
        const char *path = ::access("/run/lock", W_OK) == 0 ? "/run/lock/orvane-tests-loop-devices"
                                                            : "/tmp/orvane-tests-loop-devices";
        m_fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~LoopDevicesHeld()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopDevicesHeld(const LoopDevicesHeld &) = delete;
    LoopDevicesHeld &operator=(const LoopDevicesHeld &) = delete;

private:
    int m_fd = -1;
};

// What a kind of drive needs beyond loop devices and mounting, or why it cannot be had here.
QString missingFor(LoopDrive::Kind kind)
{
    QList<const char *> tools;
    switch (kind) {
    case LoopDrive::Kind::ext4:
    case LoopDrive::Kind::ext4WithoutBirth: return {};
    case LoopDrive::Kind::btrfs: tools = {"mkfs.btrfs"}; break;
    case LoopDrive::Kind::exfatInUserSpace: tools = {"mkfs.exfat", "mount.exfat-fuse"}; break;
    case LoopDrive::Kind::ntfsInUserSpace: tools = {"mkntfs", "ntfs-3g"}; break;
    }
    const bool inUserSpace = kind != LoopDrive::Kind::btrfs;
    if (inUserSpace && ::access("/dev/fuse", R_OK | W_OK) != 0)
        return QStringLiteral("a drive served in user space needs /dev/fuse");
    for (const char *tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool);
    }
    return {};
}

// Whether the loop device `device` is still attached to `image`.
bool stillAttached(const QString &device, const QString &image)
{
    QFile backing(QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(device).fileName()));
    return backing.open(QIODevice::ReadOnly)
           && QFile::decodeName(backing.readAll().trimmed()) == QFileInfo(image).canonicalFilePath();
}

} // namespace

LoopDrive::LoopDrive(Kind kind)
    : m_kind(kind)
{
    if (!isRoot()) {
        m_skip = QStringLiteral("needs root to mount a drive");
        return;
    }
    if (const QString missing = missingFor(kind); !missing.isEmpty()) {
        m_skip = missing;
        return;
    }
    m_image = m_folder.file("drive.img");
    m_mountPoint = m_folder.makeFolder("drive");
    m_mark = QFileInfo(m_folder.path()).fileName().toUtf8();
    QFile image(m_image);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(256 << 20)) {
        m_skip = QStringLiteral("could not make a drive image");
        return;
    }
    image.close();
    QString out;
    bool made = false;
    switch (kind) {
    case Kind::ext4: made = runTool("mkfs.ext4", {"-q", "-F", m_image}, out); break;
    case Kind::ext4WithoutBirth: made = runTool("mkfs.ext4", {"-q", "-F", "-I", "128", m_image}, out); break;
    case Kind::exfatInUserSpace: made = runTool("mkfs.exfat", {m_image}, out); break;
    case Kind::ntfsInUserSpace: made = runTool("mkntfs", {"-q", "-F", "-f", m_image}, out); break;
    case Kind::btrfs: made = runTool("mkfs.btrfs", {"-q", m_image}, out); break;
    }
    if (!made)
        m_skip = QStringLiteral("the drive could not be made: ") + out;
    else if (const QString why = mountAgain(); !why.isEmpty())
        m_skip = why;
    else
        writeFile(m_mountPoint + "/mark", m_mark);
    m_marked = true;
}

LoopDrive::~LoopDrive()
{
    const LoopDevicesHeld held;
    QString out;
    if (!m_device.isEmpty()) {
        unmount(out);
        detach(m_device, out);
    }
}

bool LoopDrive::mount(const QString &device, QString &out) const
{
    switch (m_kind) {
    case Kind::exfatInUserSpace: return runTool("mount.exfat-fuse", {device, m_mountPoint}, out);
    case Kind::ntfsInUserSpace: return runTool("ntfs-3g", {device, m_mountPoint}, out);
    case Kind::ext4:
    case Kind::ext4WithoutBirth:
    case Kind::btrfs: break;
    }
    return runTool("mount", {device, m_mountPoint}, out);
}

bool LoopDrive::unmount(QString &out) const
{
    return unmountWhenFree(m_mountPoint, out);
}

bool LoopDrive::detach(const QString &device, QString &out) const
{
    // A program still holding the device (the daemon of a drive served in user space goes on for a
    // moment after umount returns, writing out the last of the drive) keeps it attached until it lets
    // go; only then is all it wrote in the image, for the next mount to see.
    runTool("losetup", {"-d", device}, out);
    const QDeadlineTimer deadline(TestWait::hangMs);
    while (stillAttached(device, m_image)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString LoopDrive::mountAgain()
{
    const LoopDevicesHeld held;
    QString out;
    if (!runTool("losetup", {"--find", "--show", m_image}, out))
        return QStringLiteral("losetup is not allowed here: ") + out;
    const QString device = out.trimmed();
    if (!m_device.isEmpty()) {
        // Never mounted twice at once through two devices: a drive still mounted would show the other
        // mount what it has not yet written out.
        if (!unmount(out)) {
            runTool("losetup", {"-d", device}, out);
            return QStringLiteral("the drive could not be unmounted: ") + out;
        }
        if (!detach(m_device, out)) {
            runTool("losetup", {"-d", device}, out);
            return QStringLiteral("the loop device %1 was not let go: ").arg(m_device) + out;
        }
    }
    m_device = device;
    if (!mount(device, out))
        return QStringLiteral("mount is not allowed here: ") + out;
    if (m_marked && contentOf(m_mountPoint + "/mark") != m_mark)
        return QStringLiteral("another program took the loop device %1 meanwhile").arg(device);
    return {};
}
