/*
 * Tests WriteBeside's free functions. commonParent finds the deepest folder the sources share, and
 * destination adds folderName() below it. sameVolume compares the drive ids of sources, while
 * freeSpace and writable read through the FileSystem hooks, and readable turns byte counts into
 * text. Table tests pass the drives() file system so that whole drives can be made up by path
 * prefix. Calls with no FileSystem argument are checked against real temporary folders instead.
 */
#include "Orvane/batch/model/WriteBeside.h"

#include <QDir>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Turns each path into a local-file URL, keeping the order.
QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> list;
    for (const QString &path : paths)
        list.append(QUrl::fromLocalFile(path));
    return list;
}

// A made-up file system: each folder under "/Volumes/<name>" or "/run/media/u/<name>" is a drive of its
// own, "/unknown" cannot be told, everything else lies on one drive.
WriteBeside::FileSystem drives()
{
    WriteBeside::FileSystem fs;
    // Drive ids with bit 31 set never equal the 1 shared by all other paths; "/unknown" returns
    // nullopt, the case of a drive that cannot be told.
    fs.volumeId = [](const QString &folder) -> std::optional<quint64> {
        if (folder.startsWith(QStringLiteral("/unknown")))
            return std::nullopt;
        for (const QString root : {QStringLiteral("/Volumes/"), QStringLiteral("/run/media/u/")}) {
            if (folder.startsWith(root))
                return qHash(folder.mid(root.size()).section(QLatin1Char('/'), 0, 0)) | 1u << 31;
        }
        return 1;
    };
    return fs;
}

struct ParentCase
{
    const char *what;
    QStringList sources;
    std::optional<QString> parent;
};

} // namespace

TEST(WriteBeside, CommonParentTable)
{
    // A common parent is refused when the sources meet only at "/", lie on different drives, or
    // meet at a folder that holds homes, drives or system folders ("/home", "/Users", "/Library",
    // "/private", "/media", "/mnt", "/run", "/run/media", "/srv"); a folder one level inside such
    // a folder is accepted. Names compare with letter case, and ".." is taken literally, so
    // "/tmp/wipes/.." still shares "/tmp/wipes".
    const std::vector<ParentCase> cases {
        {"one folder", {"/tmp/wipes/a.mov", "/tmp/wipes/b.mov"}, QStringLiteral("/tmp/wipes")},
        {"sibling folders", {"/tmp/wipes/x/a.mov", "/tmp/wipes/y/b.mov"}, QStringLiteral("/tmp/wipes")},
        {"a single source", {"/tmp/wipes/a.mov"}, QStringLiteral("/tmp/wipes")},
        {"no sources", {}, std::nullopt},
        {"meeting only at the root", {"/a.mov", "/b.mov"}, std::nullopt},
        {"two drives", {"/Volumes/WIPES/a.mov", "/Volumes/Media/b.mov"}, std::nullopt},
        {"two drives on Linux", {"/run/media/u/A/a.mov", "/run/media/u/B/b.mov"}, std::nullopt},
        {"two drives sharing a deep path", {"/Volumes/A/x/y/a.mov", "/Volumes/B/x/y/b.mov"}, std::nullopt},
        {"inside one drive", {"/Volumes/A/x/a.mov", "/Volumes/A/y/b.mov"}, QStringLiteral("/Volumes/A")},
        {"letter case counts", {"/tmp/Wipes/a.mov", "/tmp/wipes/b.mov"}, QStringLiteral("/tmp")},
        {"two homes on macOS", {"/Users/ann/a.mov", "/Users/bob/b.mov"}, std::nullopt},
        {"two homes", {"/home/ann/a.mov", "/home/bob/b.mov"}, std::nullopt},
        {"a home and its subfolder",
         {"/home/ann/a.mov", "/home/ann/clips/b.mov"},
         QStringLiteral("/home/ann")},
        {"system folder", {"/Library/a/a.mov", "/Library/b/b.mov"}, std::nullopt},
        {"private", {"/private/a/a.mov", "/private/b/b.mov"}, std::nullopt},
        {"media", {"/media/a/a.mov", "/media/b/b.mov"}, std::nullopt},
        {"mnt", {"/mnt/a/a.mov", "/mnt/b/b.mov"}, std::nullopt},
        {"run", {"/run/a/a.mov", "/run/b/b.mov"}, std::nullopt},
        {"run media", {"/run/media/a/a.mov", "/run/media/b/b.mov"}, std::nullopt},
        {"srv", {"/srv/a/a.mov", "/srv/b/b.mov"}, std::nullopt},
        {"inside srv", {"/srv/show/a.mov", "/srv/show/b.mov"}, QStringLiteral("/srv/show")},
        {"a drive that cannot be told counts as matching",
         {"/unknown/x/a.mov", "/unknown/y/b.mov"},
         QStringLiteral("/unknown")},
        {"paths are not tidied", {"/tmp/wipes/../a.mov", "/tmp/wipes/b.mov"}, QStringLiteral("/tmp/wipes")},
    };
    const auto fs = drives();
    for (const ParentCase &c : cases) {
        const auto parent = WriteBeside::commonParent(urls(c.sources), fs);
        EXPECT_EQ(parent.has_value(), c.parent.has_value()) << c.what;
        if (parent && c.parent)
            EXPECT_EQ(parent->toLocalFile(), *c.parent) << c.what;
        // Wherever a parent is found, the destination is that parent plus "/Orvane"; where none
        // is, there is no destination.
        const auto beside = WriteBeside::destination(urls(c.sources), fs);
        if (c.parent)
            EXPECT_EQ(beside, QUrl::fromLocalFile(*c.parent + QStringLiteral("/Orvane"))) << c.what;
        else
            EXPECT_FALSE(beside.has_value()) << c.what;
    }
    EXPECT_EQ(WriteBeside::folderName(), QStringLiteral("Orvane"));
}

TEST(WriteBeside, SameVolumeSkipsDrivesThatCannotBeTold)
{
    const auto fs = drives();
    // An empty list counts as one drive.
    EXPECT_TRUE(WriteBeside::sameVolume({}, fs));
    // Sources whose drive cannot be told are left out, so the rest all lie on drive 1.
    EXPECT_TRUE(WriteBeside::sameVolume(urls({"/unknown/a.mov", "/tmp/a.mov", "/unknown/b.mov"}), fs));
    // With "/unknown" left out, drive 1 and the "/Volumes/A" drive still differ.
    EXPECT_FALSE(WriteBeside::sameVolume(urls({"/tmp/a.mov", "/unknown/a.mov", "/Volumes/A/b.mov"}), fs));
}

TEST(WriteBeside, RealFoldersOnOneDrive)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("M/A")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("M/B")));
    // With no FileSystem passed the real one is used, and the source files need not exist, only
    // the folders.
    const auto beside = WriteBeside::destination(
        urls({root.filePath(QStringLiteral("M/A/a.mov")), root.filePath(QStringLiteral("M/B/b.mov"))}));
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(beside->toLocalFile(), root.filePath(QStringLiteral("M/Orvane")));
}

TEST(WriteBeside, FreeSpace)
{
    QTemporaryDir root;
    const auto real = WriteBeside::freeSpace(QUrl::fromLocalFile(root.path()));
    ASSERT_TRUE(real.has_value());
    EXPECT_GT(*real, 0);
    // A folder that does not exist gives no free-space figure.
    EXPECT_FALSE(WriteBeside::freeSpace(QUrl::fromLocalFile(root.filePath(QStringLiteral("missing")))));

    WriteBeside::FileSystem full;
    full.freeBytes = [](const QString &) -> std::optional<qint64> { return 0; };
    EXPECT_EQ(WriteBeside::freeSpace(QUrl::fromLocalFile(root.path()), full), 0)
        << "a full drive must read as full, not as unknown";
    WriteBeside::FileSystem unreadable;
    unreadable.freeBytes = [](const QString &) -> std::optional<qint64> { return std::nullopt; };
    EXPECT_FALSE(WriteBeside::freeSpace(QUrl::fromLocalFile(root.path()), unreadable));
}

TEST(WriteBeside, WritableAsksTheNearestExistingAncestor)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("wipes")));
    QStringList asked;
    WriteBeside::FileSystem fs;
    bool answer = false;
    fs.canWrite = [&](const QString &path) {
        asked.append(path);
        return answer;
    };
    // Neither "deeper" nor "Orvane" exists, so each check walks up to "wipes", as the two entries
    // recorded below show.
    const QUrl beside = QUrl::fromLocalFile(root.filePath(QStringLiteral("wipes/deeper/Orvane")));
    EXPECT_FALSE(WriteBeside::writable(beside, fs));
    answer = true;
    EXPECT_TRUE(WriteBeside::writable(beside, fs));
    EXPECT_EQ(asked, QStringList(2, root.filePath(QStringLiteral("wipes"))));

    // With the real file system a fresh temporary folder is writable.
    EXPECT_TRUE(WriteBeside::writable(QUrl::fromLocalFile(root.path())));
}

TEST(WriteBeside, ReadableInMegabytesAndGigabytes)
{
    QLocale::setDefault(QLocale::c());
    // Sizes use decimal units, 1,000,000 bytes to a MB, with one decimal below a GB and two above,
    // dropping trailing zeros. 999,990,000 rounds up to 1000.0 MB and is shown as "1 GB" instead.
    // Nothing larger than GB is used, so 4,000,000,000,000 bytes reads "4000 GB".
    const std::vector<std::pair<qint64, QString>> cases {
        {0, "0 MB"},
        {400'000, "0.4 MB"},
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {999'900'000, "999.9 MB"},
        {999'990'000, "1 GB"},
        {2'345'678'901, "2.35 GB"},
        {12'000'000'000, "12 GB"},
        {4'000'000'000'000, "4000 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(WriteBeside::readable(bytes), text) << bytes;
    QLocale::setDefault(QLocale::system());
}
