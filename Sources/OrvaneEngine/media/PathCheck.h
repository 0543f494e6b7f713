#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// True reasons for paths that are there but lead nowhere, and for file names that cannot cross the
// protocol. A Linux name is bytes; the protocol carries text, so a name is taken only when it is valid
// UTF-8 (then its bytes and its text stand for each other one to one). Safe on any thread.
class PathCheck
{
public:
    enum class Link {
        fine, // not a symbolic link, or one that leads somewhere
        loops, // a symbolic link that leads back into itself
        pointsToNothing, // a symbolic link to a place that is not there
        loopsOnTheWay, // a folder on the way to it is a symbolic link that loops
    };

    // What `path` itself is when following it fails; `fine` when it can be followed or is simply
    // not there.
    static Link link(const QString &path);
    // "is a symbolic link that loops", "is a symbolic link that points to nothing", … for `link`.
    static QString linkPhrase(Link link);

    // The one-line reason a source at `path` cannot be reached, after stat() failed with `error`:
    // "Could not read <name>: it is a symbolic link that loops." and the like, else the system's
    // own words for `error`.
    static QString unreachable(const QString &path, int error);

    // The deepest place along `path` that is there (the path itself, else its nearest parent that
    // is), when that place is a symbolic link that loops or points to nothing. Used for a
    // destination that the run would have to create.
    struct BrokenLink
    {
        QString path; // the link
        Link link;
        bool itself; // the link is `path` itself, not a folder on its way
    };
    static std::optional<BrokenLink> brokenLinkOnTheWay(const QString &path);

    // The name as text when its bytes are valid UTF-8; nothing otherwise.
    static std::optional<QString> decodedName(const QByteArray &name);
    // A name whose bytes are not valid UTF-8, shown with each stray byte as \xHH.
    static QString shownName(const QByteArray &name);
    // "Could not read <shown name>: its name is not valid UTF-8."
    static QString notUtf8(const QByteArray &name);
    // A given path comes as text. A part of it that holds a lone surrogate (how some clients carry a
    // byte that is not UTF-8: U+DC80–U+DCFF for 0x80–0xFF) names no file at all, and its encoding
    // would name another one: "Could not read <shown part>: its name is not valid UTF-8.". When a part
    // holds U+FFFD it may stand for a name that is not valid UTF-8, decoded by someone else with
    // replacement characters: then its bytes name another file, or none. The reason when its folder
    // holds such a name that reads the same; nothing otherwise.
    static std::optional<QString> mistakenName(const QString &path);
    // `text` with each lone surrogate shown as \xHH (U+DC80–U+DCFF, the byte it carries) or \uHHHH;
    // nothing when it holds none.
    static std::optional<QString> withLoneSurrogates(const QString &text);
    // "Could not read <name>: its folder also holds <shown twin>, whose name is not valid UTF-8 and
    // reads the same." A valid name that such a twin reads as is refused too: a path given as text
    // could mean either.
    static QString twinReason(const QString &name, const QByteArray &twin);
};
