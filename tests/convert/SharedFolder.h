#pragma once

#include <QDir>
#include <QString>

#include <sys/types.h>

// A team folder made by a test: everybody may write into it, without the sticky bit; with `group`, what
// is made in it takes that group (set-group-ID), as in a folder a team shares. Removed with all in it at
// the end. Used by the test's thread.
class SharedFolder
{
public:
    explicit SharedFolder(gid_t group = gid_t(-1), const QString &in = QDir::tempPath());
    ~SharedFolder();
    SharedFolder(const SharedFolder &) = delete;
    SharedFolder &operator=(const SharedFolder &) = delete;

    QString path() const { return m_path; }
    QString file(const QString &name) const { return m_path + u'/' + name; }

private:
    QString m_path;
};
