#include "LeftoverRecovery.h"

#include "PrivateFolder.h"
#include "ReplacedOutput.h"
#include "core/FolderEntries.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Step = PrivateFolder::Step;

// What the dead run of a folder of the build before left: its unfinished output, if any, is removed;
// what it had moved aside goes back while that output was still inside (it never moved out), and is
// kept whole in sight otherwise (it may have moved out, or the run may have failed to put it back).
bool recoverUnstepped(PrivateFolder &folder, const QByteArray &output, QStringList &notes)
{
    const bool outputInside = !output.isEmpty() && folder.holds(output.constData());
    bool whole = outputInside
                     ? ReplacedOutput::putBack(folder, PrivateFolder::replacedEntry, notes)
                     : ReplacedOutput::keepWhole(
                         folder, PrivateFolder::replacedEntry, ReplacedOutput::Kept::leftAside, notes);
    if (outputInside)
        FolderEntries::removeTree(folder.fd(), output);
    return whole;
}

// Puts right what the dead run of `folder` left in it. Returns false when something is still hidden in
// it: the folder and its lock file then stay, so that the next look tries again.
bool recover(PrivateFolder &folder, QStringList &notes)
{
    const PrivateFolder::Record &record = folder.record();
    const QByteArray output
        = PrivateFolder::isOutputName(record.name) ? QFile::encodeName(record.name) : QByteArray();
    if (!record.step)
        return recoverUnstepped(folder, output, notes) && folder.removeIfEmpty();

    const Step step = *record.step;
    // The run's own output, by its identity; while it was being made, before its identity was
    // recorded, whatever is at its name inside can only be it.
    const auto isOwn = [&](const char *entry) {
        return record.output ? folder.isOwnOutput(entry)
                             : step == Step::writing && entry == output.constData();
    };
    const bool outputInside = !output.isEmpty() && folder.holds(output.constData());
    const bool ownInside = outputInside && isOwn(output.constData());
    // Whether the new output stood at its name: recorded so, or it left the folder (or changed places
    // with what stood there) while it moved out.
    const bool placed = step == Step::inPlace || (step == Step::placing && !ownInside)
                        || (step == Step::aside && !outputInside);
    const auto putRight = [&](const char *entry) {
        if (*entry == '\0' || !folder.holds(entry))
            return true;
        const bool isOutput = entry == output.constData();
        if (isOwn(entry)) {
            if (step == Step::inPlace)
                return ReplacedOutput::keepWhole(folder, entry, ReplacedOutput::Kept::unfinished, notes);
            // Back from the name, where others may have added to it; else never seen by anyone.
            if (!isOutput)
                return ReplacedOutput::dropReturned(folder, entry, notes);
            FolderEntries::removeTree(folder.fd(), QByteArray(entry));
            return !folder.holds(entry);
        }
        if (placed) {
            const bool held = folder.same(PrivateFolder::identityOf(folder.fd(), entry), record.held);
            return ReplacedOutput::settle(folder, entry, held, notes);
        }
        if (!isOutput && (step == Step::aside || step == Step::rollingBack))
            return ReplacedOutput::putBack(folder, entry, notes);
        return ReplacedOutput::keepWhole(folder,
                                         entry,
                                         isOutput ? ReplacedOutput::Kept::unfinished
                                                  : ReplacedOutput::Kept::leftAside,
                                         notes);
    };
    // What came in from the name, then what is left of the run's own output.
    const bool whole = putRight(PrivateFolder::replacedEntry);
    return putRight(output.constData()) && whole && folder.removeIfEmpty();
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
        else
            PrivateFolder::removeIfAbandoned(destFd, entry.name);
    }
    ::close(destFd);
    return notes;
}
