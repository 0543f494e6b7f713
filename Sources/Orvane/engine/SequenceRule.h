#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The one rule that tells TGA sequences from lone TGA files inside one folder, shared by the scan,
// the open panel's sequence listing and the player. A visible file whose extension is "tga" (any
// case) and whose name before the extension ends in a run of digits belongs to the group keyed by
// (prefix before the digits, number of digits, extension lower-cased); a group of two or more files
// is a sequence, frames in number order (gaps allowed); a group of one is a lone TGA. Hidden names
// (a leading "."), and so every "._" side file, never take part. Pure functions, any thread.
class SequenceRule
{
public:
    struct Sequence
    {
        QString prefix;
        int digits = 0;
        QString extension; // lower-cased
        QStringList frames; // file names, lowest number first

        const QString &first() const { return frames.constFirst(); }
    };

    struct Grouping
    {
        QList<Sequence> sequences; // in natural order of their first frames
        QStringList loneTgas; // TGA files that are no sequence's member, natural order
    };

    // Groups the file names of one folder; names that are not TGA files are ignored.
    static Grouping group(const QStringList &fileNames);
    // The sequence `fileName` belongs to among its folder's names, if any.
    static std::optional<Sequence> sequenceOf(const QString &fileName, const QStringList &folderNames);

    static bool isHidden(const QString &fileName) { return fileName.startsWith(u'.'); }
    static bool isTga(const QString &fileName);

    // A sequence's display name: its prefix without trailing "_", "-", "." and blanks, or the folder's
    // name when nothing is left; any "." inside becomes "_" so that the base-name rule keeps it whole.
    static QString displayName(const Sequence &sequence, const QString &folderName);

    // Natural name order: runs of digits compare by value, the rest without regard to case.
    static bool naturalLess(const QString &a, const QString &b);
};
