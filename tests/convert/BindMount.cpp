/*
 * Mounts a folder through bindfs for one test, or records why it cannot. The checks for root,
 * /dev/fuse and bindfs run in that order and the first to fail sets the skip reason. The mount
 * point is then left empty, so the destructor does nothing.
 */
#include "BindMount.h"

#include "SharedDestinationSupport.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

BindMount::BindMount(const QString &source)
{
    if (!isRoot())
        m_skip = QStringLiteral("needs root to mount a drive served in user space");
    else if (::access("/dev/fuse", R_OK | W_OK) != 0)
        m_skip = QStringLiteral("a drive served in user space needs /dev/fuse");
    else if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
        m_skip = QStringLiteral("bindfs is not installed (scripts/install-deps.sh installs it)");
    if (!m_skip.isEmpty())
        return;
    m_mountPoint = m_folder.makeFolder("bound");
    QString out;
    if (!runTool("bindfs", {"-o", "allow_other,default_permissions", source, m_mountPoint}, out)) {
        m_skip = QStringLiteral("bindfs could not mount here: ") + out;
        // Cleared so that the destructor makes no unmount attempt.
        m_mountPoint.clear();
    }
}

BindMount::~BindMount()
{
    QString out;
    // A mount still busy for a moment (a program that just closed a file on it) is tried again.
    const QDeadlineTimer deadline(TestWait::hangMs);
    while (!m_mountPoint.isEmpty() && !deadline.hasExpired()) {
        if (runTool("umount", {m_mountPoint}, out))
            return;
        QThread::msleep(100);
    }
}
