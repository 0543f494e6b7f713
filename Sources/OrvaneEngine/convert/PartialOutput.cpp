#include "PartialOutput.h"

#include "ExistingOutput.h"
#include "FileIdentity.h"
#include "PrivateFolder.h"
#include "ReplacedOutput.h"
#include "core/CommandError.h"
#include "core/FolderEntries.h"
#include "core/PausePoint.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The outputs of this process under construction, for the way out.
std::mutex registryMutex;
std::set<PartialOutput *> live;
bool closing = false;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

CommandError shuttingDown()
{
    return CommandError(QStringLiteral("The engine is shutting down."));
}

// `text` with what became of what came in from the name, when it could not go back there.
QString withNotes(const QString &text, const QStringList &notes)
{
    if (notes.isEmpty())
        return text;
    QString note = notes.join(u' ');
    while (note.endsWith(u'.'))
        note.chop(1);
    return text + QStringLiteral(" (") + note + u')';
}

// Lines for `lines`, which a live run joins into its own words.
ReplacedOutput::Notes into(QStringList &lines)
{
    return [&lines](const QString &line) { lines.append(line); };
}

// Whether a drive refused to exchange two names in one step because it cannot.
bool exchangeRefused(int error)
{
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

void PartialOutput::removeUnfinished()
{
    std::lock_guard lock(registryMutex);
    closing = true;
    // The descriptors stay open: a writer still at work must not write into one reused meanwhile. What
    // it adds afterwards keeps the private folder, whose lock the next look in that folder finds. An
    // output that moved in is its own thread's to finish; should the process end first, the next look
    // finishes it by its record.
    for (PartialOutput *output : live) {
        if (!output->m_committed)
            output->release();
    }
}

PartialOutput::PartialOutput(const QString &dest, const QString &name, const OutputFormat &format)
    : m_dest(dest)
    , m_name(name)
    , m_format(format)
    , m_encodedName(QFile::encodeName(name))
    , m_final(dest + u'/' + name)
{
    {
        std::lock_guard lock(registryMutex);
        if (closing)
            throw shuttingDown();
    }
    m_destFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_destFd < 0)
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(errno)));
    try {
        // What stands at the name now is the one thing this output may replace: held from here on, and
        // what would not have been written by such an output fails the row before anything is made.
        m_heldFd = ::openat(m_destFd, m_encodedName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (m_heldFd >= 0) {
            if (const std::optional<QString> obstacle
                = ExistingOutput::obstacleOfHeld(m_heldFd, name, format))
                throw CommandError(*obstacle);
        }
        PausePoint::at("name-checked");
        m_folder = PrivateFolder::make(
            m_destFd, dest, name, format, m_heldFd >= 0 ? FileIdentity::of(m_heldFd, "") : std::nullopt);
        makeOutput();
        PausePoint::at("output-made");
        // Known to the way out only once it is whole.
        std::lock_guard lock(registryMutex);
        if (closing)
            throw shuttingDown();
        live.insert(this);
    } catch (...) {
        {
            std::lock_guard lock(registryMutex);
            release();
        }
        m_folder.reset();
        if (m_outputFd >= 0)
            ::close(m_outputFd);
        if (m_heldFd >= 0)
            ::close(m_heldFd);
        ::close(m_destFd);
        throw;
    }
}

PartialOutput::~PartialOutput()
{
    {
        std::lock_guard lock(registryMutex);
        live.erase(this);
        // The writer is done with it: the output is let go before its private folder is removed, as a
        // drive served in user space keeps a removed file that is still open under a hidden name, which
        // would keep the folder.
        if (!m_released && !m_committed) {
            QStringList notes;
            rollBack(notes);
        }
        if (m_outputFd >= 0) {
            m_folder->outputClosed();
            ::close(m_outputFd);
            m_outputFd = -1;
        }
        release();
    }
    m_folder.reset();
    if (m_heldFd >= 0)
        ::close(m_heldFd);
    ::close(m_destFd);
}

// Made in the private folder, where nobody else can make, rename or open anything, with the mode the
// user's umask gives: it keeps that mode as it moves out to its name. A folder made in a destination
// that hands its group to what is made in it (set-group-ID) keeps that too. Its identity goes into the
// record, so that what a killed run left is told from anything else.
void PartialOutput::makeOutput()
{
    const int folderFd = m_folder->fd();
    if (m_format.frameDigits() > 0) {
        if (::mkdirat(folderFd, m_encodedName.constData(), 0777) == 0)
            m_outputFd = ::openat(
                folderFd, m_encodedName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_outputFd < 0)
            throw CommandError(QStringLiteral("Could not create the folder %1 in %2: %3.")
                                   .arg(m_name, m_dest, reason(errno)));
    } else {
        m_outputFd = ::openat(
            folderFd, m_encodedName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_outputFd < 0)
            throw CommandError(QStringLiteral("Could not write %1: %2.").arg(m_name, reason(errno)));
    }
    if (!m_folder->recordOutput(m_outputFd))
        throw CommandError(QStringLiteral("Could not write %1: %2.").arg(m_name, reason(errno)));
}

bool PartialOutput::isHeld(const char *entry) const
{
    struct stat held;
    struct stat st;
    return m_heldFd >= 0 && ::fstat(m_heldFd, &held) == 0
           && ::fstatat(m_folder->fd(), entry, &st, AT_SYMLINK_NOFOLLOW) == 0
           && FileIdentity::sameFile(held, st);
}

bool PartialOutput::acceptCameIn(const char *cameIn)
{
    if (!isHeld(cameIn))
        return false;
    if (const std::optional<QString> obstacle
        = ExistingOutput::obstacle(m_folder->fd(), m_name, m_format, cameIn)) {
        QStringList notes;
        rollBack(notes);
        throw CommandError(withNotes(*obstacle, notes));
    }
    return true;
}

void PartialOutput::rollBack(QStringList &notes)
{
    m_committed = false;
    if (m_rolledBack)
        return;
    m_rolledBack = true;
    m_folder->recordStep(m_exchanged ? PrivateFolder::Step::returning : PrivateFolder::Step::rollingBack);
    PausePoint::at("rolling-back");
    ReplacedOutput::putBack(*m_folder, PrivateFolder::replacedEntry, ReplacedOutput::Say::kept, into(notes));
    if (m_folder->holds(m_encodedName.constData())) {
        if (m_folder->isOwnOutput(m_encodedName.constData()))
            FolderEntries::removeTree(m_folder->fd(), m_encodedName);
        else
            ReplacedOutput::putBack(
                *m_folder, m_encodedName.constData(), ReplacedOutput::Say::kept, into(notes));
    }
}

void PartialOutput::release()
{
    if (m_released || !m_folder)
        return;
    m_released = true;
    if (!m_committed) {
        QStringList notes;
        rollBack(notes);
    }
    // Should something still be inside (being removed by the run's thread, or impossible to put in
    // sight), the folder and its lock file stay: the next look finishes it.
    m_folder->removeIfEmpty();
}

std::optional<QString> PartialOutput::destinationLost() const
{
    struct stat held = {};
    struct stat named = {};
    if (::fstat(m_destFd, &held) == 0 && ::stat(QFile::encodeName(m_dest).constData(), &named) == 0
        && FileIdentity::sameFile(held, named) && held.st_nlink > 0)
        return std::nullopt;
    return QStringLiteral("Could not move %1 into place: the destination %2 was %3 while it was written.")
        .arg(m_name,
             m_dest,
             held.st_nlink == 0 ? QStringLiteral("removed") : QStringLiteral("moved or renamed"));
}

// Each step is recorded before it is taken. Where the drive can, the complete output and what stands at
// the name change places in one step; what came in is renamed ".replaced" and looked at there. Where it
// cannot, what stands at the name is moved aside first, looked at, and only then does the output move
// out: the name is empty for that moment. The earlier output held from the row's check is removed only
// once the new one stands in its place; should it no longer be replaceable, the two change places again
// (or it moves back) and the row fails. Anything else that took the name is kept in sight. The moves
// happen under the registry's lock, so the way out never finds an output half moved.
bool PartialOutput::commit()
{
    std::unique_lock lock(registryMutex);
    if (closing)
        throw shuttingDown();
    // The output stands complete in the folder held open, but that folder is no longer the destination
    // the run was given: the row fails, and the output goes with its private folder.
    if (const std::optional<QString> lost = destinationLost())
        throw CommandError(*lost);
    // The earlier output, still at its name, may have changed since the row began.
    struct stat held;
    struct stat named;
    if (m_heldFd >= 0 && ::fstat(m_heldFd, &held) == 0
        && ::fstatat(m_destFd, m_encodedName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && FileIdentity::sameFile(held, named)) {
        if (const std::optional<QString> obstacle
            = ExistingOutput::obstacleOfHeld(m_heldFd, m_name, m_format))
            throw CommandError(*obstacle);
    }
    const auto cannotMove = [&](int error) {
        return CommandError(QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(error)));
    };
    const auto cannotReplace = [&](int error) {
        return CommandError(
            QStringLiteral("Could not replace the existing %1: %2.").arg(m_name, reason(error)));
    };
    if (!m_folder->recordStep(PrivateFolder::Step::placing))
        throw cannotMove(errno);
    PausePoint::at("output-placing");

    const char *cameIn = nullptr; // where what stood at the name is now, inside
    bool earlier = false; // it is the earlier output the row held
    bool exchange = true;
    // Something at the name that vanishes just as it is moved leaves the name free again.
    for (int attempt = 0;; ++attempt) {
        if (m_folder->moveOut(m_encodedName.constData(), m_encodedName)) {
            m_committed = true;
            break;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            throw cannotMove(errno);
        if (exchange) {
            if (!m_folder->recordStep(PrivateFolder::Step::exchanging))
                throw cannotMove(errno);
            if (m_folder->exchange(m_encodedName.constData(), m_encodedName)) {
                m_committed = true;
                m_exchanged = true;
                cameIn = m_folder->rename(m_encodedName.constData(), PrivateFolder::replacedEntry)
                             ? PrivateFolder::replacedEntry
                             : m_encodedName.constData();
                PausePoint::at("old-output-aside");
                // Looked at inside, where nobody else can put anything in its place.
                earlier = acceptCameIn(cameIn);
                break;
            }
            if (errno == ENOENT && attempt < 2)
                continue;
            if (!exchangeRefused(errno))
                throw cannotReplace(errno);
            exchange = false;
        }
        if (!m_folder->recordStep(PrivateFolder::Step::aside))
            throw cannotMove(errno);
        if (m_folder->moveAside(m_encodedName)) {
            cameIn = PrivateFolder::replacedEntry;
            PausePoint::at("old-output-aside");
            // Looked at while the name is empty, so that what may not be replaced goes straight back.
            earlier = acceptCameIn(cameIn);
            if (!m_folder->moveOut(m_encodedName.constData(), m_encodedName)) {
                const QString failed
                    = QStringLiteral("Could not move %1 into place: %2").arg(m_name, reason(errno));
                QStringList notes;
                rollBack(notes);
                throw CommandError(withNotes(failed, notes));
            }
            m_committed = true;
            break;
        }
        if (errno != ENOENT || attempt == 2)
            throw cannotReplace(errno);
    }
    if (!cameIn) {
        m_folder->recordStep(PrivateFolder::Step::inPlace);
        return false;
    }
    // The verdict goes into the record, so that a run killed from here on is finished by it: the names
    // inside tell no more on a drive whose identities do not last.
    m_folder->recordStep(earlier ? PrivateFolder::Step::replacing : PrivateFolder::Step::inPlace);
    lock.unlock();
    PausePoint::at("output-in-place");
    QStringList notes;
    ReplacedOutput::settle(*m_folder, cameIn, earlier, ReplacedOutput::Say::kept, into(notes));
    m_keptNote = notes.join(u' ');
    return earlier;
}
