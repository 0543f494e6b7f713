#include "LeftoverRecovery.h"

#include "DestinationDrive.h"
#include "PrivateFolder.h"
#include "core/FolderEntries.h"
#include "core/PausePoint.h"
#include "media/PathCheck.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Known = PrivateFolder::Known;
using Match = FileIdentity::Match;
using Step = WorkRecord::Step;
using ReplacedOutput::Kept;
using ReplacedOutput::Notes;
using ReplacedOutput::Say;

const char *const replaced = PrivateFolder::replacedEntry;

// What an entry of a dead run's private folder is.
enum class Is {
    own, // the run's own output
    cameIn, // what came in from the output's name
    unknown, // either of the two: nothing tells
};

// The output's name in `record`, encoded; empty when it cannot be one.
QByteArray outputOf(const WorkRecord &record)
{
    return PrivateFolder::isOutputName(record.name) ? QFile::encodeName(record.name) : QByteArray();
}

// The output's name an entry of a private folder has, when it has one (not a hidden name).
QString outputNamed(const QByteArray &entry)
{
    const std::optional<QString> decoded = PathCheck::decodedName(entry);
    return decoded && PrivateFolder::isOutputName(*decoded) ? *decoded : QString();
}

// Whether the entry `entry` of `folder` is the lock file it holds, and that is its record or empty: the
// engine's own, which goes with the folder.
bool isOwnRecord(const PrivateFolder &folder, const char *entry)
{
    struct stat lock;
    return folder.isHeldLock(entry)
           && (folder.known() != Known::noRecord
               || (::fstatat(folder.fd(), entry, &lock, AT_SYMLINK_NOFOLLOW) == 0 && lock.st_size == 0));
}

// Keeps whole in sight every entry of `folder` that `explained` does not take but its own record, under
// its own name where that is an output's, else under the output's. False when something is still hidden
// in it.
template<typename Explained>
bool keepTheRest(const PrivateFolder &folder, Kept why, Say say, const Notes &notes, Explained explained)
{
    const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(folder.fd(), ".");
    if (!inside)
        return false;
    bool whole = true;
    for (const FolderEntries::Entry &entry : *inside) {
        const char *name = entry.name.constData();
        if (!explained(name) && !isOwnRecord(folder, name))
            whole
                = ReplacedOutput::keepWhole(folder, name, why, say, notes, outputNamed(entry.name)) && whole;
    }
    return whole;
}

// Brings a private folder that is not known as its record's into sight, never acting on it as a run's
// own: what a run makes in such a folder (its record, what came in, one output: the record's where it can
// be read) one by one beside it, and a folder that holds more than that whole, under a visible name. Then
// the emptied folder and its record go. Of a folder open to others nothing is removed but what recovery
// emptied: one that holds nothing else is left as it is.
bool bringIntoSight(PrivateFolder &folder, const Notes &notes)
{
    const Kept why = folder.known() == Known::noRecord ? Kept::noRecord : Kept::notNamed;
    const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(folder.fd(), ".");
    if (!inside)
        return false;
    const QByteArray output = outputOf(folder.record());
    qsizetype outputs = 0;
    const bool asARunMakes
        = std::all_of(inside->cbegin(), inside->cend(), [&](const FolderEntries::Entry &entry) {
              if (entry.name == ".lock" || entry.name == replaced)
                  return true;
              const bool anOutput
                  = output.isEmpty() ? !outputNamed(entry.name).isEmpty() : entry.name == output;
              return anOutput && ++outputs == 1;
          });
    if (asARunMakes) {
        if (!folder.trusted()
            && std::all_of(inside->cbegin(), inside->cend(), [&](const FolderEntries::Entry &entry) {
                   return isOwnRecord(folder, entry.name.constData());
               }))
            return true;
        return keepTheRest(folder, why, Say::found, notes, [](const char *) { return false; })
               && folder.removeIfEmpty();
    }
    if (folder.trusted() && isOwnRecord(folder, ".lock"))
        folder.dropRecord();
    return ReplacedOutput::keepFolderInSight(folder, why, notes);
}

// The build before steps recorded no identities and never exchanged two names, so the names inside say
// what each entry is: its unfinished output is removed, and what it had moved aside goes back while that
// output is still inside (it never moved out) and is kept whole in sight otherwise.
bool recoverBeforeSteps(PrivateFolder &folder, Say say, const Notes &notes)
{
    const QByteArray output = outputOf(folder.record());
    if (output.isEmpty() || !folder.holds(output.constData()))
        return ReplacedOutput::keepWhole(folder, replaced, Kept::leftAside, say, notes);
    const bool whole = ReplacedOutput::putBack(folder, replaced, say, notes);
    return ReplacedOutput::removeUnfinished(folder, output.constData(), say, notes) && whole;
}

// Puts right by its recorded step what the dead run of `folder` left in it.
bool recoverBySteps(PrivateFolder &folder, Say say, const Notes &notes)
{
    const WorkRecord &record = folder.record();
    const QByteArray output = outputOf(record);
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
    // Whether the run moved its output out to its name: recorded so, or it left the folder (or changed
    // places with what stood there) while it moved out.
    bool movedOut = false;
    switch (step) {
    case Step::inPlace:
    case Step::replacing: movedOut = true; break;
    case Step::placing:
    case Step::aside: movedOut = !outputInside || atOutput != Is::own; break;
    case Step::exchanging:
        movedOut = folder.holds(replaced) || !outputInside || atOutput == Is::cameIn;
        break;
    case Step::writing:
    case Step::rollingBack:
    case Step::returning: movedOut = false; break;
    }
    // What the step says is not what is there now: what came in may go only while the new output is
    // seen standing whole at its name.
    const bool newStands = movedOut && folder.outputStandsWhole();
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
                return ReplacedOutput::keepWhole(folder, entry, Kept::unfinished, say, notes);
            // Never out of the folder, so nobody else reached it; else back from the name, where others
            // may have added to it.
            if (entry == output.constData() && step != Step::returning)
                return ReplacedOutput::removeUnfinished(folder, entry, say, notes);
            return ReplacedOutput::dropReturned(folder, entry, say, notes);
        case Is::cameIn: {
            // Nothing comes in at these steps: nothing tells what it is.
            if (step == Step::writing || step == Step::placing)
                return ReplacedOutput::keepWhole(folder, entry, Kept::leftAside, say, notes);
            if (!newStands)
                return ReplacedOutput::putBack(folder, entry, say, notes);
            const Match held = heldMatch(entry);
            if (held == Match::unknown)
                return ReplacedOutput::keepWhole(folder, entry, Kept::leftAside, say, notes);
            return ReplacedOutput::settle(folder, entry, held == Match::same, say, notes);
        }
        case Is::unknown: return ReplacedOutput::placeOrKeep(folder, entry, say, notes);
        }
        return false;
    };
    // What came in from the name, then what is left of the run's own output.
    const bool whole = putRight(replaced);
    return putRight(output.constData()) && whole;
}

// Puts right what the dead run of `folder` left in it. Returns false when something is still hidden in
// it: the folder and its lock file then stay, so that the next look tries again.
bool recover(PrivateFolder &folder, const Notes &notes)
{
    // Not the folder its record names, or no record: only brought into sight, in words of what was found
    // where.
    if (folder.known() != Known::proven)
        return bringIntoSight(folder, notes);
    const Say say = folder.closedToOthers() ? Say::everything : Say::found;
    const bool whole
        = folder.record().step ? recoverBySteps(folder, say, notes) : recoverBeforeSteps(folder, say, notes);
    const QByteArray output = outputOf(folder.record());
    return keepTheRest(folder,
                       Kept::unexplained,
                       say,
                       notes,
                       [&](const char *entry) {
                           return qstrcmp(entry, replaced) == 0 || (!output.isEmpty() && output == entry);
                       })
           && whole && folder.removeIfEmpty();
}

} // namespace

void LeftoverRecovery::recoverIn(const QString &dest, const Notes &notes)
{
    const int destFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (destFd < 0)
        return;
    // A test may hold the engine still once each line is out.
    const Notes said = [&](const QString &line) {
        notes(line);
        PausePoint::at("recovery-said");
    };
    DestinationDrive drive(destFd, dest);
    for (const FolderEntries::Entry &entry :
         FolderEntries::read(destFd, ".").value_or(QList<FolderEntries::Entry>())) {
        if (!PrivateFolder::hasPrivateName(entry.name))
            continue;
        if (entry.folder) {
            if (const std::unique_ptr<PrivateFolder> dead
                = PrivateFolder::claimDead(destFd, entry.name, drive))
                recover(*dead, said);
        } else if (entry.plainFile) {
            PrivateFolder::removeIfAbandoned(destFd, entry.name, drive);
        }
    }
    ::close(destFd);
}
