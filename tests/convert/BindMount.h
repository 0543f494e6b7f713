#pragma once

#include "TestFolder.h"

#include <QString>

// A folder served again in user space by bindfs, as a drive that keeps owners and modes: every user
// may reach it (allow_other) and the kernel checks each access against the owners and modes it shows
// (default_permissions), so another user cannot touch what is the user's. Mounted on a folder of its
// own for as long as the object lives; skips (skipReason) where FUSE, bindfs or mounting (root) is not
// there. Used by the test's thread.
class BindMount
{
public:
    explicit BindMount(const QString &source);
    ~BindMount();
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    const QString &skipReason() const { return m_skip; }
    // Where `source` is seen through the mount.
    const QString &path() const { return m_mountPoint; }

private:
    TestFolder m_folder;
    QString m_mountPoint;
    QString m_skip;
};
