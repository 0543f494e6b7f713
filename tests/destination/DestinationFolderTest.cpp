/*
 * Tests the destination folder: its default place under the home folder, restoring and storing the
 * chosen folder through the settings store, counting its visible entries, the texts of the clear
 * confirmation, and clearing by moving the entries listed at the start of a clear into the home
 * Trash under XDG_DATA_HOME. Trash::moveToTrash is also called directly, for two entries of one
 * name and for a Trash location that cannot be made. Every test works in a folder of its own
 * inside the home folder, with a settings file of its own in a temporary folder, and the folder
 * and any Videos folder are removed afterwards.
 */
#include "Orvane/batch/model/DestinationFolder.h"
#include "Orvane/platform/SettingsStore.h"
#include "Orvane/platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace {

// Makes or overwrites a one-byte file, and is true only when both the open and the one-byte write
// succeed, so the tests can assert on the file being really there.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Runs a task to its end on the event loop.
template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The home Trash's files folder as the freedesktop Trash layout places it; its sibling info folder
// holds one .trashinfo record per trashed entry, reached below through
// QFileInfo(trashFiles()).path().
QString trashFiles()
{
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Trash/files"));
}

class DestinationFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Inside the (temporary) home folder, so the home Trash is on the same drive.
        root = QDir::home().filePath(QStringLiteral("t%1").arg(quintptr(this)));
        ASSERT_TRUE(QDir().mkpath(root));
        settings = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("settings.ini")));
    }
    void TearDown() override
    {
        QDir(root).removeRecursively();
        // The default-destination test creates Videos in the home folder; left behind, it would
        // change what defaultDestination returns in later tests.
        QDir(QDir::home().filePath(QStringLiteral("Videos"))).removeRecursively();
    }

    QString root;
    std::unique_ptr<SettingsStore> settings;

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(DestinationFolderTest, DefaultIsOrvaneOutInTheVideosFolderElseInHome)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(DestinationFolder::defaultDestination().toLocalFile(), home + QStringLiteral("/Orvane Out"))
        << "without a videos folder, never the home folder itself";
    // Once a Videos folder exists the default moves into it, and the next check shows the default
    // is only named, never made.
    ASSERT_TRUE(QDir(home).mkdir(QStringLiteral("Videos")));
    EXPECT_EQ(DestinationFolder::defaultDestination().toLocalFile(),
              home + QStringLiteral("/Videos/Orvane Out"));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Videos/Orvane Out"))) << "nothing is created";
}

TEST_F(DestinationFolderTest, LoadRestoresTheStoredFolderAndChooseStoresIt)
{
    DestinationFolder folder(*settings);
    QSignalSpy changes(&folder, &DestinationFolder::urlChanged);
    const QUrl start = folder.url();

    folder.load();
    EXPECT_EQ(folder.url(), start) << "nothing stored";
    settings->setDestinationBookmark(QByteArray("relative/path"));
    folder.load();
    EXPECT_EQ(folder.url(), start) << "an unusable stored value is ignored";
    EXPECT_EQ(changes.count(), 0);

    settings->setDestinationBookmark(SettingsStore::bookmarkData(root + QStringLiteral("/missing")));
    folder.load();
    EXPECT_EQ(folder.path(), root + QStringLiteral("/missing")) << "the folder need not exist";
    EXPECT_EQ(changes.count(), 1);

    // choose sets the folder and also stores its bookmark, which is why a fresh DestinationFolder
    // over the same settings restores it with load below.
    folder.choose(QUrl::fromLocalFile(root));
    EXPECT_EQ(folder.path(), root);
    EXPECT_EQ(settings->destinationBookmark(), SettingsStore::bookmarkData(root));
    EXPECT_EQ(changes.count(), 2);
    folder.choose(QUrl::fromLocalFile(root));
    EXPECT_EQ(changes.count(), 2) << "the same folder again changes nothing";

    DestinationFolder next(*settings);
    next.load();
    EXPECT_EQ(next.path(), root);
}

TEST_F(DestinationFolderTest, ContentsSkipHiddenEntriesAndCountFoldersOnce)
{
    DestinationFolder folder(*settings);
    // A folder that does not exist summarises as "Empty" instead of failing.
    folder.setUrl(QUrl::fromLocalFile(root + QStringLiteral("/missing")));
    EXPECT_EQ(folder.contentsSummary(), QStringLiteral("Empty"));

    folder.setUrl(QUrl::fromLocalFile(root));
    ASSERT_TRUE(touch(root + QStringLiteral("/.hidden")));
    EXPECT_EQ(folder.contentsSummary(), QStringLiteral("Empty"));
    ASSERT_TRUE(touch(root + QStringLiteral("/a.mov")));
    EXPECT_EQ(folder.contentsSummary(), QStringLiteral("1 item"));
    // The nested clip folder is one entry, so the count reaches 2 (a.mov and clip), not 3.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("clip/frames")));
    ASSERT_TRUE(touch(root + QStringLiteral("/clip/frames/0001.tga")));
    EXPECT_EQ(folder.contentsSummary(), QStringLiteral("2 items"));
}

TEST_F(DestinationFolderTest, ConfirmationTexts)
{
    DestinationFolder folder(*settings);
    folder.setUrl(QUrl::fromLocalFile(root));
    // The titles and moved messages are static and choose "item" for a count of 1 and "items" for
    // any other count; the message names the folder's path.
    EXPECT_EQ(DestinationFolder::confirmationTitle(1), QStringLiteral("Move 1 item to the Trash?"));
    EXPECT_EQ(DestinationFolder::confirmationTitle(3), QStringLiteral("Move 3 items to the Trash?"));
    EXPECT_EQ(
        folder.confirmationMessage(),
        QStringLiteral("Everything in %1 will go to the Trash, including anything Orvane did not write. "
                       "You can put it back from the Trash, unless the folder is on a volume that has "
                       "none - some network shares delete outright.")
            .arg(root));
    EXPECT_EQ(DestinationFolder::movedMessage(1), QStringLiteral("Moved 1 item to the Trash."));
    EXPECT_EQ(DestinationFolder::movedMessage(3), QStringLiteral("Moved 3 items to the Trash."));
}

TEST_F(DestinationFolderTest, ClearMovesExactlyTheListedEntriesToTheTrash)
{
    DestinationFolder folder(*settings);
    folder.setUrl(QUrl::fromLocalFile(root));
    ASSERT_TRUE(touch(root + QStringLiteral("/.keep")));
    ASSERT_TRUE(touch(root + QStringLiteral("/a.mov")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("seq")));
    ASSERT_TRUE(touch(root + QStringLiteral("/seq/0001.tga")));

    auto clearing = folder.clear(); // lists the folder before it first waits
    ASSERT_TRUE(touch(root + QStringLiteral("/late.mov")));
    const auto cleared = await(std::move(clearing));
    ASSERT_TRUE(cleared.has_value());
    // Two entries: a.mov and the seq folder, which moves whole with its 0001.tga; .keep is hidden
    // and late.mov was made only after the listing.
    EXPECT_EQ(cleared->count, 2);
    EXPECT_FALSE(cleared->error.has_value()) << cleared->error.value_or(QString()).toStdString();

    EXPECT_TRUE(QFile::exists(trashFiles() + QStringLiteral("/a.mov")));
    EXPECT_TRUE(QFile::exists(trashFiles() + QStringLiteral("/seq/0001.tga")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/.keep"))) << "hidden entries stay";
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/late.mov"))) << "only what was listed moves";
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/a.mov")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("files/a.mov"))) << "nothing lands in the working folder";

    // The record is named after the trashed entry plus .trashinfo; its Path is the absolute
    // original path, and the DeletionDate value is not compared because it differs on every run.
    QFile record(QFileInfo(trashFiles()).path() + QStringLiteral("/info/a.mov.trashinfo"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(record.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Trash Info]\nPath=%1/a.mov\nDeletionDate=").arg(root)))
        << text.toStdString();

    QDir(root).remove(QStringLiteral("late.mov"));
    // With only the hidden .keep left the listing is empty, and clear returns no result at all
    // instead of a zero count.
    EXPECT_FALSE(await(folder.clear()).has_value()) << "an empty listing does nothing";
}

TEST_F(DestinationFolderTest, EntriesOfTheSameNameKeepApartInTheTrash)
{
    // The fixture's address in the name keeps the first move from finding an entry of that name
    // already in the Trash.
    const QString name = QStringLiteral("same %1.mov").arg(quintptr(this));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(touch(root + QLatin1Char('/') + name));
        const Trash::Outcome outcome = Trash::moveToTrash({root + QLatin1Char('/') + name});
        EXPECT_EQ(outcome.moved.size(), 1);
        EXPECT_FALSE(outcome.error.has_value());
    }
    EXPECT_TRUE(QFile::exists(trashFiles() + QLatin1Char('/') + name));
    // The second move of the same name gets ".2" added to the file and to its info record instead
    // of replacing the first.
    EXPECT_TRUE(QFile::exists(trashFiles() + QLatin1Char('/') + name + QStringLiteral(".2")));
    const QString info = QFileInfo(trashFiles()).path() + QStringLiteral("/info/");
    EXPECT_TRUE(QFile::exists(info + name + QStringLiteral(".2.trashinfo")));
}

TEST_F(DestinationFolderTest, WithoutATrashNothingIsDeleted)
{
    // A Trash location that cannot be made: its parent is a plain file.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    ASSERT_TRUE(touch(root + QStringLiteral("/blocker")));
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/blocker/data")).toUtf8());
    const QString clip = root + QStringLiteral("/inner/a.mov");
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("inner")));
    ASSERT_TRUE(touch(clip));

    const Trash::Outcome outcome = Trash::moveToTrash({clip});
    // Put back before any ASSERT, so that a failed one, which returns early, cannot leave later
    // tests with the unusable Trash location.
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_TRUE(outcome.moved.isEmpty());
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_TRUE(outcome.error->startsWith(
        QStringLiteral("“a.mov” could not be moved to the Trash: the Trash folder ")))
        << outcome.error->toStdString();
    // When the Trash cannot be made the source stays where it was: a failed move never falls back
    // to deleting.
    EXPECT_TRUE(QFile::exists(clip));
}

TEST_F(DestinationFolderTest, HomeRootAndDriveTopsAreNeverCleared)
{
    DestinationFolder folder(*settings);
    folder.setUrl(QUrl::fromLocalFile(QDir::homePath()));
    // Clearing a refused folder still returns a result, with a count of 0 and the refusal as its
    // error, so the caller can show why.
    ASSERT_TRUE(folder.clearRefusal().has_value());
    const auto refused = await(folder.clear());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->count, 0);
    EXPECT_EQ(refused->error, folder.clearRefusal());
    EXPECT_TRUE(QFileInfo::exists(root)) << "nothing in the home folder moved";

    // Only asked, never cleared: these are real places of this machine.
    folder.setUrl(QUrl::fromLocalFile(QStringLiteral("/")));
    EXPECT_TRUE(folder.clearRefusal().has_value());
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        folder.setUrl(QUrl::fromLocalFile(volume.rootPath()));
        EXPECT_TRUE(folder.clearRefusal().has_value()) << volume.rootPath().toStdString();
    }
    // An ordinary folder inside the home folder is not refused.
    folder.setUrl(QUrl::fromLocalFile(root));
    EXPECT_FALSE(folder.clearRefusal().has_value());
}
