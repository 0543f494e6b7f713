#include "LeftoverRecovery.h"

#include "PrivateFolder.h"
#include "core/FolderEntries.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Puts right what the dead run of `folder` left in it. Returns false when something is still hidden in
// it: the folder and its lock file then stay, so that the next look tries again.
bool recover(PrivateFolder &folder, QStringList &notes)
{
    const PrivateFolder::Record &record = folder.record();
    const QByteArray output = QFile::encodeName(record.name);
    const bool outputInside = PrivateFolder::isOutputName(record.name) && folder.holds(output.constData());
    bool whole = true;
    if (folder.holds(PrivateFolder::replacedEntry)) {
        // Killed between moving the old output aside and moving the new one out: the old one goes
        // back. Killed while removing the old one once the new one stood at its name: it is never put
        // back, only removed as far as it is the output's own. Without a known format nothing can
        // be told to be its own: it stays whole, in sight.
        if (outputInside || !record.format)
            whole = folder.restoreReplaced(record.name, notes);
        else
            whole = folder.dropReplaced(record.name, *record.format, notes);
    }
    if (outputInside)
        FolderEntries::removeTree(folder.fd(), output);
    return whole && folder.removeIfEmpty();
}

} // namespace

QStringList LeftoverRecovery::recoverIn(const QString &dest)
{
    QStringList notes;
    const int destFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (destFd < 0)
        return notes;
    for (const FolderEntries::Entry &entry :
         FolderEntries::read(destFd, ".").value_or(QList<FolderEntries::Entry>())) {
        if (!entry.folder || !PrivateFolder::hasPrivateName(entry.name))
            continue;
        if (const std::unique_ptr<PrivateFolder> dead = PrivateFolder::claimDead(destFd, entry.name))
            recover(*dead, notes);
    }
    ::close(destFd);
    return notes;
}
