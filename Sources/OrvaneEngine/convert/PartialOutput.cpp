#include "PartialOutput.h"

#include "ExistingOutput.h"
#include "PrivateFolder.h"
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

// `text` with what happened to an old output that could not go back to its name.
QString withNotes(const QString &text, const QStringList &notes)
{
    if (notes.isEmpty())
        return text;
    QString note = notes.join(u' ');
    while (note.endsWith(u'.'))
        note.chop(1);
    return text + QStringLiteral(" (") + note + u')';
}

} // namespace

void PartialOutput::removeUnfinished()
{
    std::lock_guard lock(registryMutex);
    closing = true;
    // The descriptors stay open: a writer still at work must not write into one reused meanwhile. What
    // it adds afterwards keeps the private folder, whose lock the next look in that folder finds.
    for (PartialOutput *output : live)
        output->release();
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
        m_folder = PrivateFolder::make(m_destFd, dest, name, format);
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
        ::close(m_destFd);
        throw;
    }
}

PartialOutput::~PartialOutput()
{
    {
        std::lock_guard lock(registryMutex);
        live.erase(this);
        release();
    }
    m_folder.reset();
    if (m_outputFd >= 0)
        ::close(m_outputFd);
    ::close(m_destFd);
}

// Made in the private folder, where nobody else can make, rename or open anything, with the mode the
// user's umask gives: it keeps that mode as it moves out to its name. A folder made in a destination
// that hands its group to what is made in it (set-group-ID) keeps that too.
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
        return;
    }
    m_outputFd = ::openat(
        folderFd, m_encodedName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_outputFd < 0)
        throw CommandError(QStringLiteral("Could not write %1: %2.").arg(m_name, reason(errno)));
}

void PartialOutput::release()
{
    if (m_released || !m_folder)
        return;
    m_released = true;
    QStringList notes;
    if (!m_committed) {
        FolderEntries::removeTree(m_folder->fd(), m_encodedName);
        m_folder->restoreReplaced(m_name, notes);
    }
    // Should an old output moved aside still be there (being removed by the run's thread, or
    // impossible to put back), the folder and its lock file stay: the next look finishes it.
    m_folder->removeIfEmpty();
}

std::optional<QString> PartialOutput::destinationLost() const
{
    struct stat held = {};
    struct stat named = {};
    if (::fstat(m_destFd, &held) == 0 && ::stat(QFile::encodeName(m_dest).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino && held.st_nlink > 0)
        return std::nullopt;
    return QStringLiteral("Could not move %1 into place: the destination %2 was %3 while it was written.")
        .arg(m_name,
             m_dest,
             held.st_nlink == 0 ? QStringLiteral("removed") : QStringLiteral("moved or renamed"));
}

bool PartialOutput::commit()
{
    {
        // The way out waits for the moves, so it never finds an output half moved.
        std::lock_guard lock(registryMutex);
        if (closing)
            throw shuttingDown();
        // The output stands complete in the folder held open, but that folder is no longer the
        // destination the run was given: the row fails, and the output goes with its private folder.
        if (const std::optional<QString> lost = destinationLost())
            throw CommandError(*lost);
        // What stands at the name now, which may have changed since the row began.
        if (const std::optional<QString> obstacle = ExistingOutput::obstacle(m_destFd, m_name, m_format))
            throw CommandError(*obstacle);
        // Something at the name that vanishes just as it is moved aside leaves the name free again.
        for (int attempt = 0;; ++attempt) {
            if (m_folder->moveOut(m_encodedName.constData(), m_encodedName)) {
                m_committed = true;
                return false;
            }
            if (errno != EEXIST && errno != ENOTEMPTY)
                throw CommandError(
                    QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(errno)));
            if (m_folder->moveAside(m_encodedName))
                break;
            if (errno != ENOENT || attempt == 2)
                throw CommandError(
                    QStringLiteral("Could not replace the existing %1: %2.").arg(m_name, reason(errno)));
        }
        replaceMovedAside();
    }
    PausePoint::at("output-in-place");
    QStringList notes;
    m_folder->dropReplaced(m_name, m_format, notes);
    m_keptNote = notes.join(u' ');
    return true;
}

// What stood at the name, moved into the private folder so it stays whole until the new output is in
// place, is looked at again there, where nobody else can add to it or put anything
// else in its place: only then does the new output move out. Should that fail, the old one goes back.
// Should the engine die between the two moves, the next look puts the old one back (the new one is
// still inside); should it die after, the next look only finishes removing the old one. Called under
// the registry's lock.
void PartialOutput::replaceMovedAside()
{
    PausePoint::at("old-output-aside");
    QStringList notes;
    if (const std::optional<QString> obstacle
        = ExistingOutput::obstacle(m_folder->fd(), m_name, m_format, PrivateFolder::replacedEntry)) {
        m_folder->restoreReplaced(m_name, notes);
        throw CommandError(withNotes(*obstacle, notes));
    }
    if (!m_folder->moveOut(m_encodedName.constData(), m_encodedName)) {
        const QString failed = QStringLiteral("Could not move %1 into place: %2").arg(m_name, reason(errno));
        m_folder->restoreReplaced(m_name, notes);
        throw CommandError(withNotes(failed, notes));
    }
    m_committed = true;
}
