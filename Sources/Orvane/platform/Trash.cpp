/*
 * Moves entries into a Trash on their own drive. moveToTrash calls moveOne on each path in order.
 * moveOne finds the entry's device and asks trashFor for a Trash: the home Trash when the nearest
 * existing folder above it lies on the same device, else a per-user Trash at the drive's top
 * (driveTrash). prepare makes that Trash's "files" and "info" folders. A name is reserved by
 * creating the ".trashinfo" record exclusively, and only then is the entry renamed into "files/";
 * the record is removed again when the rename fails.
 */
#include "Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

namespace {

// A reason text that moveToTrash puts after the entry's name in its error message.
struct Failure
{
    QString reason;
};

// The local 8-bit path encoding, the same one QFile uses, for the POSIX calls below.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// followLink picks stat or lstat: with lstat a symbolic link's own device counts, since the link
// itself is moved. Gives none, with errno set, when the path cannot be examined.
std::optional<dev_t> deviceOf(const QString &path, bool followLink)
{
    struct stat info
    {
    };
    const int result
        = followLink ? ::stat(native(path).constData(), &info) : ::lstat(native(path).constData(), &info);
    if (result != 0)
        return std::nullopt;
    return info.st_dev;
}

// The device of the nearest existing folder on the way up from path.
std::optional<dev_t> deviceOfNearest(QString path)
{
    // Ancestors are tried because the home Trash may not exist yet: a missing
    // "/home/u/.local/share/Trash" falls back to "/home/u/.local/share", and so on upwards.
    while (!path.isEmpty()) {
        if (const auto device = deviceOf(path, true))
            return device;
        const QString parent = QFileInfo(path).path();
        // At the root, or at a bare relative name, the parent equals the path, so the walk ends
        // there.
        if (parent == path)
            break;
        path = parent;
    }
    return std::nullopt;
}

bool isOwnFolder(const QString &path)
{
    struct stat info
    {
    };
    // lstat rather than stat, so a symbolic link to a folder does not count, nor does a folder
    // owned by another user.
    return ::lstat(native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::getuid();
}

// Makes a Trash's "files" and "info" folders (private to the user) and says whether both are there.
bool prepare(const QString &trash)
{
    // Only a Trash folder made here is narrowed to owner-only permissions; an existing one keeps
    // its own.
    if (!QFileInfo::exists(trash)) {
        if (!QDir().mkpath(trash))
            return false;
        QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    for (const QString &sub : {QStringLiteral("files"), QStringLiteral("info")}) {
        const QString folder = trash + QLatin1Char('/') + sub;
        if (!QFileInfo::exists(folder) && ::mkdir(native(folder).constData(), 0700) != 0)
            return false;
        // Each subfolder is checked even when it was just made, so a link or another user's folder
        // put in its place is refused.
        if (!isOwnFolder(folder))
            return false;
    }
    return true;
}

// The Trash for an entry on the drive whose top folder is top (not the home drive), or a failure.
std::optional<QString> driveTrash(const QString &top)
{
    const QString uid = QString::number(::getuid());
    const QString shared = top + QStringLiteral("/.Trash");
    struct stat info
    {
    };
    // The shared ".Trash" is used only when it is a real folder (not a link) with the sticky bit
    // set; otherwise, or when its per-user folder cannot be prepared, the code falls back to
    // ".Trash-<uid>".
    if (::lstat(native(shared).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && (info.st_mode & S_ISVTX)) {
        const QString own = shared + QLatin1Char('/') + uid;
        if (prepare(own))
            return own;
    }
    // For example, uid 1000 on a drive whose top folder is "/media/d" gives
    // "/media/d/.Trash-1000".
    const QString own = top + QStringLiteral("/.Trash-") + uid;
    if (!QFileInfo::exists(own) && ::mkdir(native(own).constData(), 0700) != 0)
        return std::nullopt;
    if (isOwnFolder(own) && prepare(own))
        return own;
    return std::nullopt;
}

// The Trash on the entry's own drive, made when needed.
std::variant<QString, Failure> trashFor(const QString &path, dev_t device)
{
    const QString home = Trash::homeTrash();
    // Comparing an optional with a dev_t is false when the home device is unknown, so the search
    // then moves on to the drive's own Trash.
    if (deviceOfNearest(home) == device) {
        if (prepare(home))
            return home;
        return Failure {QStringLiteral("the Trash folder %1 cannot be made").arg(home)};
    }
    const QString top = QStorageInfo(QFileInfo(path).path()).rootPath();
    if (!top.isEmpty()) {
        // The root is passed as an empty text so that the Trash paths come out as "/.Trash" rather
        // than "//.Trash".
        if (const auto trash = driveTrash(top == QStringLiteral("/") ? QString() : top))
            return *trash;
    }
    return Failure {QStringLiteral("its drive has no Trash")};
}

QString trashInfo(const QString &path)
{
    // Path is percent-encoded with "/" kept, so "/a b/c" becomes "Path=/a%20b/c"; the date is
    // local time without a zone.
    return QStringLiteral("[Trash Info]\nPath=%1\nDeletionDate=%2\n")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
}

std::optional<Failure> moveOne(const QString &entry)
{
    // absoluteFilePath does not resolve links, so the link itself is what is renamed.
    const QString path = QFileInfo(entry).absoluteFilePath();
    const auto device = deviceOf(path, false);
    if (!device)
        return Failure {systemReason(errno)};
    const auto trash = trashFor(path, *device);
    if (const auto *failure = std::get_if<Failure>(&trash))
        return *failure;
    const QString folder = std::get<QString>(trash);

    // Reserve a name no other entry of this Trash uses by creating its record exclusively.
    const QString name = QFileInfo(path).fileName();
    const QByteArray record = trashInfo(path).toUtf8();
    // Tries "name", then "name.2", up to "name.9999".
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString unique = attempt == 1 ? name : QStringLiteral("%1.%2").arg(name).arg(attempt);
        const QString info = folder + QStringLiteral("/info/") + unique + QStringLiteral(".trashinfo");
        const QString target = folder + QStringLiteral("/files/") + unique;
        // O_EXCL makes the creation atomic, so two concurrent movers cannot both claim the same
        // name.
        const int descriptor
            = ::open(native(info).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return Failure {systemReason(errno)};
        }
        const bool written = ::write(descriptor, record.constData(), size_t(record.size())) == record.size();
        const bool closed = ::close(descriptor) == 0;
        struct stat existing
        {
        };
        // A short write or a failed close counts as failure. An entry already in "files/" under
        // this name, with no record, makes the loop drop the new record and try the next name.
        if (!written || !closed || ::lstat(native(target).constData(), &existing) == 0) {
            ::unlink(native(info).constData());
            if (!written || !closed)
                return Failure {QStringLiteral("its Trash record cannot be written")};
            continue; // a stray entry already holds this name in files/
        }
        // Both paths are on the same device, so this is a plain rename; removing the record on
        // failure leaves no record without an entry.
        if (::rename(native(path).constData(), native(target).constData()) != 0) {
            const int error = errno;
            ::unlink(native(info).constData());
            return Failure {systemReason(error)};
        }
        return std::nullopt;
    }
    return Failure {QStringLiteral("its Trash holds too many entries of that name")};
}

} // namespace

QString Trash::homeTrash()
{
    // When no data location is reported, the default "~/.local/share" is used.
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

Trash::Outcome Trash::moveToTrash(const QStringList &paths)
{
    Outcome outcome;
    for (const QString &path : paths) {
        if (const auto failure = moveOne(path)) {
            // Only the first failure's message is kept; later failing entries are still skipped
            // without stopping the loop.
            if (!outcome.error)
                outcome.error = QStringLiteral("“%1” could not be moved to the Trash: %2.")
                                    .arg(QFileInfo(path).fileName(), failure->reason);
            continue;
        }
        outcome.moved.append(path);
    }
    return outcome;
}
