/*
 * Tracks the one shown folder and the TGA frames in it that may not be picked. show resets the
 * state when the folder changes, apply and fail act only on a reply for that same folder, and
 * enabled checks a path against the held-back set. Every path passes through resolved first, so
 * links and relative forms compare equal.
 */
#include "SequenceGate.h"

#include <QDir>
#include <QFileInfo>

void SequenceGate::show(const QString &folder)
{
    const QString shown = resolved(folder);
    // Showing the same folder again keeps what is known of its sequences.
    if (shown == m_folder)
        return;
    m_folder = shown;
    m_disabled.clear();
    m_note.clear();
}

bool SequenceGate::apply(const QString &folder, const SequenceInfo &info)
{
    if (resolved(folder) != m_folder)
        return false;
    QSet<QString> firsts;
    for (const QString &first : info.firsts)
        firsts.insert(resolved(first));
    // Each reply replaces the held-back set instead of adding to it.
    m_disabled.clear();
    for (const QString &member : info.members) {
        const QString path = resolved(member);
        if (!firsts.contains(path))
            m_disabled.insert(path);
    }
    m_note = noteFor(info.count);
    return true;
}

bool SequenceGate::fail(const QString &folder)
{
    if (resolved(folder) != m_folder)
        return false;
    m_disabled.clear();
    m_note.clear();
    return true;
}

bool SequenceGate::enabled(const QString &path) const
{
    if (QFileInfo(path).suffix().toLower() != QLatin1String("tga"))
        return true;
    return !m_disabled.contains(resolved(path));
}

QString SequenceGate::noteFor(qint64 count)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("One TGA sequence here. Only its first frame is selectable; picking it takes "
                              "the whole sequence.");
    return QString::number(count)
           + QStringLiteral(" TGA sequences here. Only each one's first frame is selectable; picking one "
                            "takes the whole sequence.");
}

QString SequenceGate::resolved(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    // canonicalFilePath is empty when the path does not exist.
    if (!canonical.isEmpty())
        return canonical;
    // A missing entry: resolve the deepest part of the path that exists and keep the rest as written.
    const QString parent = QFileInfo(absolute).path();
    if (parent == absolute)
        return absolute;
    // Recurses upward one component per call: for a missing /a/link/x.tga where /a/link is an
    // existing link, the result is the link's target followed by x.tga.
    return QDir(resolved(parent)).filePath(QFileInfo(absolute).fileName());
}
