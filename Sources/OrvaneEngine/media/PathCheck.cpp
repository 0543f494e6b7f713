/*
 * Turns a path that cannot be read into a one-line reason. link() compares stat() with lstat() to
 * tell a looping or dangling symbolic link from a file that is simply missing, and both
 * unreachable() and brokenLinkOnTheWay() rest on it. mistakenName() looks first for lone
 * surrogates in the given text, then for parts holding U+FFFD whose folder holds a byte name that
 * reads the same. shownName() and withLoneSurrogates() write the stray bytes as \xHH so that the
 * reason can be printed.
 */
#include "PathCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {
// A path ending in a slash has no last name, so the whole path is shown instead.
QString nameOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString hex(unsigned value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}
} // namespace

PathCheck::Link PathCheck::link(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0)
        return Link::fine;
    // Kept before lstat() overwrites errno, because the stat() error is what tells a loop from a
    // missing target.
    const int error = errno;
    if (::lstat(native.constData(), &st) != 0)
        return errno == ELOOP ? Link::loopsOnTheWay : Link::fine;
    if (!S_ISLNK(st.st_mode))
        return Link::fine;
    if (error == ELOOP)
        return Link::loops;
    return error == ENOENT || error == ENOTDIR ? Link::pointsToNothing : Link::fine;
}

QString PathCheck::linkPhrase(Link link)
{
    switch (link) {
    case Link::loops: return QStringLiteral("is a symbolic link that loops");
    case Link::pointsToNothing: return QStringLiteral("is a symbolic link that points to nothing");
    case Link::loopsOnTheWay: return QStringLiteral("lies behind a symbolic link that loops");
    case Link::fine: break;
    }
    return {};
}

QString PathCheck::unreachable(const QString &path, int error)
{
    const Link trouble = link(path);
    if (trouble != Link::fine)
        return QStringLiteral("Could not read %1: it %2.").arg(nameOf(path), linkPhrase(trouble));
    return QStringLiteral("Could not read %1: %2.")
        .arg(nameOf(path), QString::fromLocal8Bit(strerror(error)));
}

std::optional<PathCheck::BrokenLink> PathCheck::brokenLinkOnTheWay(const QString &path)
{
    const QString whole = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString place = whole;
    // Climbs towards the root until lstat() finds something; the root is its own parent, which
    // ends the walk. If /a/b is a link to nothing, /a/b/c is not found, /a/b is, and the result is
    // {"/a/b", pointsToNothing, false}.
    for (;;) {
        struct stat st;
        if (::lstat(QFile::encodeName(place).constData(), &st) == 0) {
            const Link trouble = S_ISLNK(st.st_mode) ? link(place) : Link::fine;
            if (trouble == Link::fine)
                return std::nullopt;
            return BrokenLink {place, trouble, place == whole};
        }
        const QString parent = QFileInfo(place).path();
        if (parent == place)
            return std::nullopt;
        place = parent;
    }
}

std::optional<QString> PathCheck::decodedName(const QByteArray &name)
{
    // Text that is not valid UTF-8 decodes with replacement characters, which encode to other bytes.
    QString text = QString::fromUtf8(name);
    if (text.toUtf8() != name)
        return std::nullopt;
    return text;
}

QString PathCheck::shownName(const QByteArray &name)
{
    QString shown;
    qsizetype i = 0;
    while (i < name.size()) {
        const auto lead = uchar(name[i]);
        // Stray continuation bytes 0x80–0xBF fall into the 2-byte case and then fail to decode.
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const QByteArray piece = name.mid(i, length);
        // A short or undecodable piece gives up only its lead byte. For the bytes a, 0xFF, b: 0xFF
        // asks for 4 bytes but only 2 remain, so the name shows as a\xFFb.
        if (piece.size() == length && decodedName(piece)) {
            shown += QString::fromUtf8(piece);
            i += length;
        } else {
            shown += QStringLiteral("\\x") + hex(lead, 2);
            ++i;
        }
    }
    return shown;
}

QString PathCheck::notUtf8(const QByteArray &name)
{
    return QStringLiteral("Could not read %1: its name is not valid UTF-8.").arg(shownName(name));
}

std::optional<QString> PathCheck::withLoneSurrogates(const QString &text)
{
    QString shown;
    bool found = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            shown += c;
            shown += text[++i];
        } else if (c.isSurrogate()) {
            found = true;
            // A client that carries a byte that is not UTF-8 as U+DC80–U+DCFF means that byte.
            const bool escapedByte = c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
            shown += escapedByte ? QStringLiteral("\\x") + hex(c.unicode() - 0xDC00, 2)
                                 : QStringLiteral("\\u") + hex(c.unicode(), 4);
        } else {
            shown += c;
        }
    }
    if (!found)
        return std::nullopt;
    return shown;
}

std::optional<QString> PathCheck::mistakenName(const QString &path)
{
    // A lone surrogate stands for no character: such text names no file, and encoding it would name
    // another one.
    if (withLoneSurrogates(path)) {
        // '/' is not a surrogate, so a lone surrogate in the whole path stays lone within its
        // part.
        for (const QString &part : path.split(u'/')) {
            if (const std::optional<QString> shown = withLoneSurrogates(part))
                return QStringLiteral("Could not read %1: its name is not valid UTF-8.").arg(*shown);
        }
    }
    constexpr QChar replacement(0xFFFD);
    if (!path.contains(replacement))
        return std::nullopt;
    // parts[0] is empty for an absolute path, so the root is listed first; the loop's step appends
    // each part to folder after it is checked.
    const QStringList parts = QDir::cleanPath(path).split(u'/');
    QString folder = parts.value(0);
    for (qsizetype i = 1; i < parts.size(); folder += u'/' + parts[i++]) {
        const QString &part = parts[i];
        if (!part.contains(replacement))
            continue;
        DIR *dir = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder).constData());
        if (!dir)
            return std::nullopt;
        std::optional<QByteArray> twin;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray bytes(entry->d_name);
            // A twin's bytes are not valid UTF-8, yet with replacement characters they decode to
            // exactly this part's text.
            if (!decodedName(bytes) && QString::fromUtf8(bytes) == part) {
                twin = bytes;
                break;
            }
        }
        ::closedir(dir);
        if (!twin)
            continue;
        struct stat st;
        // If the text's own UTF-8 names nothing, the path is taken to mean the twin; if it names a
        // file too, the path could mean either.
        if (::lstat(QFile::encodeName(folder + u'/' + part).constData(), &st) != 0)
            return notUtf8(*twin);
        return twinReason(part, *twin);
    }
    return std::nullopt;
}

QString PathCheck::twinReason(const QString &name, const QByteArray &twin)
{
    return QStringLiteral("Could not read %1: its folder also holds %2, whose name is not valid UTF-8 and "
                          "reads the same.")
        .arg(name, shownName(twin));
}
