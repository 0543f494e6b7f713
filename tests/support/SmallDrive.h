#pragma once

#include "TestWait.h"

#include <QProcess>
#include <QString>

// A file system of its own with room for `bytes` (rounded up to whole pages), mounted on the empty
// folder `path` for as long as the object lives, for a destination that fills up. Mounting needs root:
// `skipReason()` says why it could not be made (the test then skips), and is empty once it is mounted.
class SmallDrive
{
public:
    SmallDrive(const QString &path, qint64 bytes)
        : m_path(path)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"),
                     QStringLiteral("tmpfs"),
                     QStringLiteral("-o"),
                     QStringLiteral("size=%1").arg((bytes + 4095) / 4096 * 4096),
                     QStringLiteral("orvane-full"),
                     path});
        if (!mount.waitForFinished(TestWait::hangMs) || mount.exitStatus() != QProcess::NormalExit
            || mount.exitCode() != 0)
            m_skip = QStringLiteral("a small file system for a full disk needs mounting (root): ")
                     + QString::fromLocal8Bit(mount.readAllStandardError().trimmed());
    }
    ~SmallDrive()
    {
        if (m_skip.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    SmallDrive(const SmallDrive &) = delete;
    SmallDrive &operator=(const SmallDrive &) = delete;

    const QString &skipReason() const { return m_skip; }

private:
    QString m_path;
    QString m_skip;
};
