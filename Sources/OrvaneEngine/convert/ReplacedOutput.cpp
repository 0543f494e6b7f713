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

// Moves the entry `entry` of `folder` into the destination under a visible name nobody has.
std::optional<QString> keepInSight(const PrivateFolder &folder, const char *entry)
{
    const QString name = outputName(folder);
    const qsizetype limit = folder.nameLimit();
    const auto tryMark = [&](const QString &mark) -> std::optional<QString> {
        const QByteArray visible = ReplacedOutput::keptName(name, mark, limit);
        if (folder.moveOut(entry, visible))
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

QString keptLine(ReplacedOutput::Kept why, const QString &name, const QString &visible)
{
    switch (why) {
    case ReplacedOutput::Kept::couldNotGoBack:
        return QStringLiteral("The earlier %1 could not go back to its name: it is in %2.")
            .arg(name, visible);
    case ReplacedOutput::Kept::tookTheName:
        return QStringLiteral("Something else took the name %1 while it was written: it is in %2.")
            .arg(name, visible);
    case ReplacedOutput::Kept::leftAside:
        return QStringLiteral("An earlier %1 that a stopped run had moved aside is in %2.")
            .arg(name, visible);
    case ReplacedOutput::Kept::unfinished:
        return QStringLiteral("An unfinished %1 that a stopped run left is in %2.").arg(name, visible);
    case ReplacedOutput::Kept::earlierOrUnfinished:
        return QStringLiteral("An earlier or unfinished %1 that a stopped run left is in %2.")
            .arg(name, visible);
    }
    return {};
}

// Removes the entry `entry` of `folder` as far as it is the output's own (a file or a link as it is, a
// folder its frames and what file managers leave); what else it holds is kept in sight. `whose` tells
// whose it was in the log's line ("the earlier shot"); `removed`, when given, is said once it is all
// gone.
bool drop(const PrivateFolder &folder,
          const char *entry,
          const QString &whose,
          const QString &removed,
          QStringList &notes)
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
            notes.append(removed);
        return true;
    }
    const std::optional<QString> visible = keepInSight(folder, entry);
    if (!visible) {
        notes.append(QStringLiteral("What is left of %1 could not be put in sight: it is in %2.")
                         .arg(whose, folder.shownPath(entry)));
        return false;
    }
    notes.append(
        kept.isEmpty()
            ? QStringLiteral("%1 could not be removed: it is in %2.").arg(whose, *visible)
            : QStringLiteral("Kept %1 from %2 in %3.").arg(ExistingOutput::someNames(kept), whose, *visible));
    if (notes.last().at(0).isLower())
        notes.last()[0] = notes.last().at(0).toUpper();
    return true;
}

} // namespace

QByteArray ReplacedOutput::keptName(const QString &name, const QString &mark, qsizetype limit)
{
    const QByteArray suffix = QFile::encodeName(mark.isEmpty() ? QStringLiteral(" (kept)")
                                                               : QStringLiteral(" (kept %1)").arg(mark));
    QByteArray base = QFile::encodeName(name);
    if (base.size() + suffix.size() > limit) {
        // Cut where a character as a person reads it ends, as names are counted everywhere else: an
        // accent written after its letter, or an emoji joined from several, is never split.
        const qsizetype room = std::max<qsizetype>(0, limit - suffix.size());
        QByteArray cut;
        for (const QString &character : NamingRules::characters(name)) {
            const QByteArray bytes = QFile::encodeName(character);
            if (cut.size() + bytes.size() > room)
                break;
            cut += bytes;
        }
        base = cut;
    }
    return base + suffix;
}

bool ReplacedOutput::keepWhole(const PrivateFolder &folder, const char *entry, Kept why, QStringList &notes)
{
    if (!folder.holds(entry))
        return true;
    const QString name = outputName(folder);
    const std::optional<QString> visible = keepInSight(folder, entry);
    if (!visible) {
        notes.append(QStringLiteral("What stood at %1 could not be put in sight: it is in %2.")
                         .arg(name, folder.shownPath(entry)));
        return false;
    }
    notes.append(keptLine(why, name, *visible));
    return true;
}

bool ReplacedOutput::settle(
    const PrivateFolder &folder, const char *entry, bool held, Say say, QStringList &notes)
{
    const QString name = outputName(folder);
    if (held && folder.record().format)
        return drop(folder,
                    entry,
                    QStringLiteral("the earlier %1").arg(name),
                    say == Say::everything
                        ? QStringLiteral("Removed the earlier %1 that a stopped run had replaced.").arg(name)
                        : QString(),
                    notes);
    return keepWhole(folder, entry, Kept::tookTheName, notes);
}

bool ReplacedOutput::dropReturned(const PrivateFolder &folder, const char *entry, Say say, QStringList &notes)
{
    const QString name = outputName(folder);
    return drop(folder,
                entry,
                QStringLiteral("the new %1").arg(name),
                say == Say::everything
                    ? QStringLiteral("Removed an unfinished %1 that a stopped run left.").arg(name)
                    : QString(),
                notes);
}

bool ReplacedOutput::removeUnfinished(const PrivateFolder &folder,
                                      const char *entry,
                                      Say say,
                                      QStringList &notes)
{
    if (!folder.holds(entry))
        return true;
    FolderEntries::removeTree(folder.fd(), QByteArray(entry));
    if (folder.holds(entry))
        return false;
    if (say == Say::everything)
        notes.append(
            QStringLiteral("Removed an unfinished %1 that a stopped run left.").arg(outputName(folder)));
    return true;
}

bool ReplacedOutput::putBack(const PrivateFolder &folder, const char *entry, Say say, QStringList &notes)
{
    if (!folder.holds(entry))
        return true;
    const QString &name = folder.record().name;
    if (!PrivateFolder::isOutputName(name))
        return keepWhole(folder, entry, Kept::couldNotGoBack, notes);
    const QString back
        = QStringLiteral("The earlier %1 that a stopped run had moved aside is back at its name.").arg(name);
    const QByteArray encoded = QFile::encodeName(name);
    if (folder.moveOut(entry, encoded)) {
        if (say == Say::everything)
            notes.append(back);
        return true;
    }
    // The run's own output stands there: the two change places, and what came in is looked at (should
    // something else have taken the name just then, that is kept).
    if ((errno == EEXIST || errno == ENOTEMPTY) && folder.isOwnOutput(encoded.constData(), false)
        && folder.exchange(entry, encoded)) {
        if (say == Say::everything)
            notes.append(back);
        if (folder.isOwnOutput(entry))
            return dropReturned(folder, entry, say, notes);
        return keepWhole(folder, entry, Kept::tookTheName, notes);
    }
    return keepWhole(folder, entry, Kept::couldNotGoBack, notes);
}

bool ReplacedOutput::placeOrKeep(const PrivateFolder &folder, const char *entry, QStringList &notes)
{
    if (!folder.holds(entry))
        return true;
    const QString &name = folder.record().name;
    if (PrivateFolder::isOutputName(name) && folder.moveOut(entry, QFile::encodeName(name))) {
        notes.append(
            QStringLiteral("An earlier or unfinished %1 that a stopped run left is at its name.").arg(name));
        return true;
    }
    return keepWhole(folder, entry, Kept::earlierOrUnfinished, notes);
}
