#pragma once

#include <QList>
#include <QString>

#include <optional>

// The longest names a destination's drive holds, counted as that drive counts a name's length: in bytes
// of its UTF-8 form (ext4, XFS, Btrfs, tmpfs, network shares), or in UTF-16 units (FAT's long names,
// exFAT, NTFS: a character beyond the Basic Multilingual Plane counts two, any other one), and the rows
// whose outputs would pass that. A name too long can only fail at run time (a folder of frames after its
// first frames were written), so the check of the names flags it before a run: the engine's check and
// the window's count both go by this rule, so that they agree with each other and with what the drive
// takes. Plain functions, any thread.
class NameLimit
{
public:
    enum class Unit {
        bytes,
        utf16,
    };

    // How a drive counts a name's length, and the most it takes.
    struct Rule
    {
        qsizetype most = 255;
        Unit unit = Unit::bytes;

        // The length of `name` in this rule's unit; bytes as the name is written on the drive.
        qsizetype lengthOf(const QString &name) const;
        bool fits(const QString &name) const { return lengthOf(name) <= most; }
        friend bool operator==(const Rule &, const Rule &) = default;
    };

    // A row's label ("row 3") and the longest name its output would put into a folder.
    struct Row
    {
        QString label;
        QString name;
    };

    // The rule of the drive holding `folder`; a folder not made yet is asked of the nearest folder
    // above it that exists (a run makes it on that drive). 255 bytes when nothing can be asked.
    static Rule of(const QString &folder);
    // The rule of the drive holding the folder open as `fd` (O_PATH will do). What the drive reports
    // as its limit is taken in the unit it counts in (FAT and exFAT report six bytes for each unit,
    // the most one unit takes in UTF-8 as the kernel reckons). Which unit that is, the drive itself
    // says: a name of characters beyond the Basic Multilingual Plane that fits the limit in UTF-16 units
    // but takes twice as many bytes is looked up there (no entry is made; nothing is changed), and a
    // drive that counts bytes refuses it as too long. 255 bytes when nothing can be asked.
    static Rule ofFolder(int fd);

    // "<k> row(s) would write a name too long for the destination, where names hold at most <most>
    // <unit> — <labels>:" and a line per row, "<label>: “<name>” (<length> <unit>)", the unit being
    // "bytes" or "UTF-16 units"; none when every name fits.
    static std::optional<QString> problem(const QList<Row> &rows, const Rule &rule);
};
