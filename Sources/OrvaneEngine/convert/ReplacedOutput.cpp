#include "ReplacedOutput.h"

#include "ExistingOutput.h"
#include "PrivateFolder.h"
#include "core/FolderEntries.h"

#include "Orvane/engine/OutputFormat.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A random part for a name that nobody can have taken in advance.
QString randomPart()
{
    return QString::number(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 16)
        .rightJustified(12, u'0');
}

QString outputName(const PrivateFolder &folder)
{
    const QString &name = folder.record().name;
    return PrivateFolder::isOutputName(name) ? name : QStringLiteral("Orvane");
}

// Moves something into the destination with `move` (false with errno set) under a visible name made
// from `name` that nobody has, fitted to the limit of `folder`'s drive.
template<typename Move>
std::optional<QString> keepInSight(const PrivateFolder &folder, const QString &name, Move move)
{
    const NameLimit::Rule limit = folder.nameLimit();
    const auto tryMark = [&](const QString &mark) -> std::optional<QString> {
        const QByteArray visible = ReplacedOutput::keptName(name, mark, limit);
        if (move(visible))
            return QFile::decodeName(visible);
        return std::nullopt;
    };
    for (int n = 1; n < 100; ++n) {
        if (const std::optional<QString> visible = tryMark(n == 1 ? QString() : QString::number(n)))
            return visible;
        if (errno != EEXIST && errno != ENOTEMPTY)
            return std::nullopt;
    }
    // Every such name taken, maybe on purpose: one that nobody can have known in advance.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (const std::optional<QString> visible = tryMark(randomPart()))
            return visible;
        if (errno != EEXIST && errno != ENOTEMPTY)
            return std::nullopt;
    }
    return std::nullopt;
}

// Moves the entry `entry` of `folder` into the destination under a visible name made from `name`.
std::optional<QString> keepInSight(const PrivateFolder &folder, const char *entry, const QString &name)
{
    return keepInSight(
        folder, name, [&](const QByteArray &visible) { return folder.moveOut(entry, visible); });
}

// What a private folder is that is never acted on as its run's own (Kept::notNamed, Kept::noRecord).
QString unknownFolder(ReplacedOutput::Kept why)
{
    return why == ReplacedOutput::Kept::noRecord
               ? QStringLiteral("a private folder without a record Orvane can read")
               : QStringLiteral(
                   "a private folder that its record does not name (renamed, copied or moved here)");
}

// The line for the entry `entry` of `folder` kept in sight as `visible`; `name` is the output's.
QString keptLine(ReplacedOutput::Kept why,
                 ReplacedOutput::Say say,
                 const PrivateFolder &folder,
                 const char *entry,
                 const QString &name,
                 const QString &visible)
{
    using ReplacedOutput::Kept;
    const QString found = folder.shownPath(entry);
    if (why == Kept::notNamed || why == Kept::noRecord)
        return QStringLiteral("Found %1 in %2: it is in %3.").arg(found, unknownFolder(why), visible);
    if (say == ReplacedOutput::Say::found)
        return QStringLiteral("Moved %1 to %2.").arg(found, visible);
    switch (why) {
    case Kept::couldNotGoBack:
        return QStringLiteral("The earlier %1 could not go back to its name: it is in %2.")
            .arg(name, visible);
    case Kept::tookTheName:
        return QStringLiteral("Something else took the name %1 while it was written: it is in %2.")
            .arg(name, visible);
    case Kept::leftAside:
        return QStringLiteral("An earlier %1 that a stopped run had moved aside is in %2.")
            .arg(name, visible);
    case Kept::unfinished:
        return QStringLiteral("An unfinished %1 that a stopped run left is in %2.").arg(name, visible);
    case Kept::earlierOrUnfinished:
        return QStringLiteral("An earlier or unfinished %1 that a stopped run left is in %2.")
            .arg(name, visible);
    case Kept::unexplained:
        return QStringLiteral("Found %1, which the record of a stopped run beside it does not explain: it is "
                              "in %2.")
            .arg(found, visible);
    case Kept::notNamed:
    case Kept::noRecord: break;
    }
    return {};
}

QString capitalised(QString line)
{
    if (!line.isEmpty() && line.at(0).isLower())
        line[0] = line.at(0).toUpper();
    return line;
}

// Removes the entry `entry` of `folder` as far as it is the output's own (a file or a link as it is, a
// folder its frames and what file managers leave); what else it holds is kept in sight. `whose` tells
// whose it was in the log's line ("the earlier shot", or where it was found); `removed`, when given, is
// said once it is all gone.
bool drop(const PrivateFolder &folder,
          const char *entry,
          const QString &whose,
          const QString &removed,
          const ReplacedOutput::Notes &notes)
{
    struct stat st;
    if (::fstatat(folder.fd(), entry, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    const WorkRecord &record = folder.record();
    QStringList kept;
    bool gone = false;
    if (!S_ISDIR(st.st_mode)) {
        gone = ::unlinkat(folder.fd(), entry, 0) == 0 || errno == ENOENT;
    } else if (record.format) {
        kept = ExistingOutput::removeOwn(folder.fd(), entry, record.name, *record.format);
        gone = kept.isEmpty();
    }
    if (gone) {
        if (!removed.isEmpty())
            notes(removed);
        return true;
    }
    const std::optional<QString> visible = keepInSight(folder, entry, outputName(folder));
    if (!visible) {
        notes(capitalised(QStringLiteral("What is left of %1 could not be put in sight: it is in %2.")
                              .arg(whose, folder.shownPath(entry))));
        return false;
    }
    notes(capitalised(kept.isEmpty()
                          ? QStringLiteral("%1 could not be removed: it is in %2.").arg(whose, *visible)
                          : QStringLiteral("Kept %1 from %2 in %3.")
                                .arg(ExistingOutput::someNames(kept), whose, *visible)));
    return true;
}

// How a line names the entry `entry` of `folder` that was the earlier output (`earlier`) or the run's
// new one: by what it was where that is known, else by where it was found.
QString whoseIs(const PrivateFolder &folder, const char *entry, ReplacedOutput::Say say, bool earlier)
{
    if (say == ReplacedOutput::Say::found)
        return folder.shownPath(entry);
    return (earlier ? QStringLiteral("the earlier %1") : QStringLiteral("the new %1"))
        .arg(outputName(folder));
}

// The line for what `folder` removed whole at the entry `entry`: nothing for a live run.
QString removedLine(const PrivateFolder &folder, const char *entry, ReplacedOutput::Say say, bool earlier)
{
    switch (say) {
    case ReplacedOutput::Say::kept: return {};
    case ReplacedOutput::Say::found: return QStringLiteral("Removed %1.").arg(folder.shownPath(entry));
    case ReplacedOutput::Say::everything: break;
    }
    return earlier
               ? QStringLiteral("Removed the earlier %1 that a stopped run had replaced.")
                     .arg(outputName(folder))
               : QStringLiteral("Removed an unfinished %1 that a stopped run left.").arg(outputName(folder));
}

} // namespace

QByteArray ReplacedOutput::keptName(const QString &name, const QString &mark, const NameLimit::Rule &limit)
{
    const QString suffix
        = mark.isEmpty() ? QStringLiteral(" (kept)") : QStringLiteral(" (kept %1)").arg(mark);
    if (limit.fits(name + suffix))
        return QFile::encodeName(name + suffix);
    // Cut where a character as a person reads it ends, as names are counted everywhere else: an accent
    // written after its letter, or an emoji joined from several, is never split.
    const qsizetype room = std::max<qsizetype>(0, limit.most - limit.lengthOf(suffix));
    QString cut;
    qsizetype length = 0;
    for (const QString &character : NamingRules::characters(name)) {
        const qsizetype more = limit.lengthOf(character);
        if (length + more > room)
            break;
        cut += character;
        length += more;
    }
    return QFile::encodeName(cut + suffix);
}

bool ReplacedOutput::keepWhole(const PrivateFolder &folder,
                               const char *entry,
                               Kept why,
                               Say say,
                               const Notes &notes,
                               const QString &name)
{
    if (!folder.holds(entry))
        return true;
    const QString output = outputName(folder);
    const std::optional<QString> visible = keepInSight(folder, entry, name.isEmpty() ? output : name);
    if (!visible) {
        notes(say == Say::found || why == Kept::notNamed || why == Kept::noRecord
                  ? QStringLiteral("%1 could not be put in sight.").arg(folder.shownPath(entry))
                  : QStringLiteral("What stood at %1 could not be put in sight: it is in %2.")
                        .arg(output, folder.shownPath(entry)));
        return false;
    }
    notes(keptLine(why, say, folder, entry, output, *visible));
    return true;
}

bool ReplacedOutput::keepFolderInSight(PrivateFolder &folder, Kept why, const Notes &notes)
{
    const QString found = folder.shownPath("");
    const std::optional<QString> visible = keepInSight(
        folder, outputName(folder), [&](const QByteArray &name) { return folder.moveIntoSight(name); });
    const QString what = unknownFolder(why);
    if (!visible) {
        notes(QStringLiteral("Found %1, %2: it could not be put in sight.").arg(found, what));
        return false;
    }
    notes(QStringLiteral("Found %1, %2: it is in %3.").arg(found, what, *visible));
    return true;
}

bool ReplacedOutput::settle(
    const PrivateFolder &folder, const char *entry, bool held, Say say, const Notes &notes)
{
    if (held && folder.record().format)
        return drop(
            folder, entry, whoseIs(folder, entry, say, true), removedLine(folder, entry, say, true), notes);
    return keepWhole(folder, entry, Kept::tookTheName, say, notes);
}

bool ReplacedOutput::dropReturned(const PrivateFolder &folder, const char *entry, Say say, const Notes &notes)
{
    return drop(
        folder, entry, whoseIs(folder, entry, say, false), removedLine(folder, entry, say, false), notes);
}

bool ReplacedOutput::removeUnfinished(const PrivateFolder &folder,
                                      const char *entry,
                                      Say say,
                                      const Notes &notes)
{
    if (!folder.holds(entry))
        return true;
    FolderEntries::removeTree(folder.fd(), QByteArray(entry));
    if (folder.holds(entry))
        return false;
    if (const QString line = removedLine(folder, entry, say, false); !line.isEmpty())
        notes(line);
    return true;
}

bool ReplacedOutput::putBack(const PrivateFolder &folder, const char *entry, Say say, const Notes &notes)
{
    if (!folder.holds(entry))
        return true;
    const QString &name = folder.record().name;
    if (!PrivateFolder::isOutputName(name))
        return keepWhole(folder, entry, Kept::couldNotGoBack, say, notes);
    const QString back
        = say == Say::found
              ? QStringLiteral("Moved %1 to %2.").arg(folder.shownPath(entry), name)
              : QStringLiteral("The earlier %1 that a stopped run had moved aside is back at its name.")
                    .arg(name);
    const QByteArray encoded = QFile::encodeName(name);
    if (folder.moveOut(entry, encoded)) {
        if (say != Say::kept)
            notes(back);
        return true;
    }
    // The run's own output stands there: the two change places, and what came in is looked at (should
    // something else have taken the name just then, that is kept).
    if ((errno == EEXIST || errno == ENOTEMPTY) && folder.isOwnOutput(encoded.constData(), false)
        && folder.exchange(entry, encoded)) {
        if (say != Say::kept)
            notes(back);
        if (folder.isOwnOutput(entry))
            return dropReturned(folder, entry, say, notes);
        return keepWhole(folder, entry, Kept::tookTheName, say, notes);
    }
    return keepWhole(folder, entry, Kept::couldNotGoBack, say, notes);
}

bool ReplacedOutput::placeOrKeep(const PrivateFolder &folder, const char *entry, Say say, const Notes &notes)
{
    if (!folder.holds(entry))
        return true;
    const QString &name = folder.record().name;
    if (PrivateFolder::isOutputName(name) && folder.moveOut(entry, QFile::encodeName(name))) {
        notes(say == Say::found
                  ? QStringLiteral("Moved %1 to %2.").arg(folder.shownPath(entry), name)
                  : QStringLiteral("An earlier or unfinished %1 that a stopped run left is at its name.")
                        .arg(name));
        return true;
    }
    return keepWhole(folder, entry, Kept::earlierOrUnfinished, say, notes);
}
