#include "LeftoverRecovery.h"

#include "DestinationDrive.h"
#include "PrivateFolder.h"
#include "ReplacedOutput.h"
#include "core/FolderEntries.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Step = WorkRecord::Step;
using Match = FileIdentity::Match;
using ReplacedOutput::Kept;
using ReplacedOutput::Say;

const char *const replaced = PrivateFolder::replacedEntry;

// What an entry of a dead run's private folder is.
enum class Is {
    own, // the run's own output
    cameIn, // what came in from the output's name
    unknown, // either of the two: nothing tells
};

// The build before steps recorded no identities and never exchanged two names, so the names inside say
// what each entry is. Where its folder is proven, its unfinished output is removed, and what it had moved
// aside goes back while that output is still inside (it never moved out) and is kept whole in sight
// otherwise. Where nothing proves the folder, nothing is removed: its output is kept in sight too.
bool recoverBeforeSteps(PrivateFolder &folder, const QByteArray &output, QStringList &notes)
{
    const bool outputInside = !output.isEmpty() && folder.holds(output.constData());
    bool whole = outputInside ? ReplacedOutput::putBack(folder, replaced, Say::everything, notes)
                              : ReplacedOutput::keepWhole(folder, replaced, Kept::leftAside, notes);
    if (outputInside)
        whole = (folder.known() == PrivateFolder::Known::proven
                     ? ReplacedOutput::removeUnfinished(folder, output.constData(), Say::everything, notes)
                     : ReplacedOutput::keepWhole(folder, output.constData(), Kept::unfinished, notes))
                && whole;
    return whole;
}

// Puts right what the dead run of `folder` left in it. Returns false when something is still hidden in
// it: the folder and its lock file then stay, so that the next look tries again.
bool recover(PrivateFolder &folder, QStringList &notes)
{
    const WorkRecord &record = folder.record();
    const QByteArray output
        = PrivateFolder::isOutputName(record.name) ? QFile::encodeName(record.name) : QByteArray();
    if (!record.step)
        return recoverBeforeSteps(folder, output, notes) && folder.removeIfEmpty();
    // A copy of a dead run's folder elsewhere on a drive that tells nothing apart, or the folder of a
    // destination moved since: its record speaks of another place, so what it holds is only kept in sight.
    if (folder.known() != PrivateFolder::Known::proven) {
        const bool whole = ReplacedOutput::keepWhole(folder, replaced, Kept::leftAside, notes);
        return (output.isEmpty()
                || ReplacedOutput::keepWhole(folder, output.constData(), Kept::unfinished, notes))
               && whole && folder.removeIfEmpty();
    }

    const Step step = *record.step;
    // By the identity recorded where that proves it; else by the names, which say what each entry is
    // wherever the step recorded tells that nothing changed places since.
    const auto whatIs = [&](const char *entry) {
        if (record.output) {
            const Match match = folder.outputMatch(entry);
            if (match != Match::unknown)
                return match == Match::same ? Is::own : Is::cameIn;
        }
        const bool atOutput = entry == output.constData();
        switch (step) {
        case Step::writing:
        case Step::placing:
        case Step::aside:
        case Step::rollingBack: return atOutput ? Is::own : Is::cameIn;
        case Step::inPlace:
        case Step::replacing: return Is::cameIn;
        case Step::exchanging: return atOutput ? Is::unknown : Is::cameIn;
        case Step::returning: return Is::unknown;
        }
        return Is::unknown;
    };
    const bool outputInside = !output.isEmpty() && folder.holds(output.constData());
    const Is atOutput = outputInside ? whatIs(output.constData()) : Is::cameIn;
    // Whether the new output stood at its name: recorded so, or it left the folder (or changed places
    // with what stood there) while it moved out.
    bool placed = false;
    switch (step) {
    case Step::inPlace:
    case Step::replacing: placed = true; break;
    case Step::placing:
    case Step::aside: placed = !outputInside || atOutput != Is::own; break;
    case Step::exchanging: placed = folder.holds(replaced) || !outputInside || atOutput == Is::cameIn; break;
    case Step::writing:
    case Step::rollingBack:
    case Step::returning: placed = false; break;
    }
    // Whether what came in is the earlier output the run held: as the run found it, where it recorded
    // that; else by the identity recorded.
    const auto heldMatch = [&](const char *entry) {
        if (step == Step::replacing)
            return Match::same;
        if (step == Step::inPlace && record.form == WorkRecord::Form::current)
            return Match::different;
        return folder.heldMatch(entry);
    };
    const auto putRight = [&](const char *entry) {
        if (*entry == '\0' || !folder.holds(entry))
            return true;
        switch (entry == output.constData() ? atOutput : whatIs(entry)) {
        case Is::own:
            if (step == Step::inPlace || step == Step::replacing)
                return ReplacedOutput::keepWhole(folder, entry, Kept::unfinished, notes);
            // Never out of the folder, so nobody else reached it; else back from the name, where others
            // may have added to it.
            if (entry == output.constData() && step != Step::returning)
                return ReplacedOutput::removeUnfinished(folder, entry, Say::everything, notes);
            return ReplacedOutput::dropReturned(folder, entry, Say::everything, notes);
        case Is::cameIn:
            if (placed) {
                const Match held = heldMatch(entry);
                if (held == Match::unknown)
                    return ReplacedOutput::keepWhole(folder, entry, Kept::leftAside, notes);
                return ReplacedOutput::settle(folder, entry, held == Match::same, Say::everything, notes);
            }
            if (step == Step::writing || step == Step::placing)
                return ReplacedOutput::keepWhole(folder, entry, Kept::leftAside, notes);
            return ReplacedOutput::putBack(folder, entry, Say::everything, notes);
        case Is::unknown: return ReplacedOutput::placeOrKeep(folder, entry, notes);
        }
        return false;
    };
    // What came in from the name, then what is left of the run's own output.
    const bool whole = putRight(replaced);
    return putRight(output.constData()) && whole && folder.removeIfEmpty();
}

} // namespace

QStringList LeftoverRecovery::recoverIn(const QString &dest)
{
    QStringList notes;
    const int destFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (destFd < 0)
        return notes;
    DestinationDrive drive(destFd, dest);
    for (const FolderEntries::Entry &entry :
         FolderEntries::read(destFd, ".").value_or(QList<FolderEntries::Entry>())) {
        if (!(entry.folder || entry.plainFile) || !PrivateFolder::hasPrivateName(entry.name))
            continue;
        if (entry.folder) {
            if (const std::unique_ptr<PrivateFolder> dead
                = PrivateFolder::claimDead(destFd, entry.name, drive)) {
                recover(*dead, notes);
                continue;
            }
        }
        PrivateFolder::removeIfAbandoned(destFd, entry.name, drive);
    }
    ::close(destFd);
    return notes;
}
