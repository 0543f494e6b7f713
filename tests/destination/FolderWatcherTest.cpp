#include "Orvane/platform/FolderWatcher.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <memory>

namespace {

// The inotify descriptors this process holds open, with whether each is close-on-exec.
QList<bool> inotifyDescriptors()
{
    QList<bool> found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(name)).contains(QStringLiteral("inotify"))
            || QFileInfo(fds.filePath(name)).symLinkTarget().contains(QStringLiteral("inotify"))) {
            const int flags = ::fcntl(name.toInt(), F_GETFD);
            found.append(flags >= 0 && (flags & FD_CLOEXEC));
        }
    }
    return found;
}

// The inotify watches this process holds, over all its inotify descriptors.
int heldWatches()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        QFile info(fds.filePath(name));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n'))
            count += line.startsWith("inotify wd:") ? 1 : 0;
    }
    return count;
}

// One watch for each folder from below "/" down to path.
int watchesDownTo(const QString &path)
{
    return int(QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts).size());
}

// Lets the event loop deliver whatever is pending.
void settle()
{
    QTest::qWait(150);
}

bool touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class FolderWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_before = inotifyDescriptors().size();
        m_watchesBefore = heldWatches();
        folder = m_root.filePath(QStringLiteral("dest"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Descriptors this test opened and still holds.
    qsizetype opened() const { return inotifyDescriptors().size() - m_before; }
    // Watches this test added and still holds.
    int watches() const { return heldWatches() - m_watchesBefore; }

    std::function<void(const FolderWatcher::Changes &)> counter(int &calls)
    {
        return [&calls](const FolderWatcher::Changes &) { ++calls; };
    }

    QString folder;

private:
    QTemporaryDir m_root;
    qsizetype m_before = 0;
    int m_watchesBefore = 0;
};

} // namespace

TEST_F(FolderWatcherTest, EntriesAddedRemovedOrRenamedCallBackButContentsDoNot)
{
    ASSERT_TRUE(touch(folder + QStringLiteral("/existing.mov")));
    FolderWatcher watcher;
    int calls = 0;
    watcher.watch(QUrl::fromLocalFile(folder), counter(calls));
    EXPECT_EQ(watcher.watching(), QUrl::fromLocalFile(folder));

    ASSERT_TRUE(touch(folder + QStringLiteral("/existing.mov"), "rewritten"));
    ASSERT_TRUE(touch(QDir(folder).filePath(QStringLiteral("../outside.mov"))));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
    settle();
    ASSERT_EQ(calls, 1) << "only the new subfolder is a change of the folder's own entries";
    ASSERT_TRUE(touch(folder + QStringLiteral("/sub/inner.mov")));
    settle();
    EXPECT_EQ(calls, 1) << "changes inside a subfolder are not reported";

    const std::vector<std::function<bool()>> steps {
        [&] { return touch(folder + QStringLiteral("/new.mov")); },
        [&] {
            return QFile::rename(folder + QStringLiteral("/new.mov"), folder + QStringLiteral("/named.mov"));
        },
        [&] { return QFile::remove(folder + QStringLiteral("/named.mov")); },
    };
    for (const auto &step : steps) {
        const int before = calls;
        ASSERT_TRUE(step());
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls == before + 1; }, TestWait::hangMs));
        settle();
        EXPECT_EQ(calls, before + 1);
    }
}

TEST_F(FolderWatcherTest, ABurstOfChangesIsOneCallback)
{
    FolderWatcher watcher;
    int calls = 0;
    watcher.watch(QUrl::fromLocalFile(folder), counter(calls));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(touch(folder + QStringLiteral("/clip%1.mov").arg(i)));
    EXPECT_EQ(calls, 0) << "nothing is delivered outside the event loop";
    settle();
    EXPECT_EQ(calls, 1);
}

// Each callback names the entries removed or renamed away since the last one; what more may have changed
// (the folder itself went) is said without names. takeChanges() reads what is queued and hands it over
// at once, and no callback follows for it.
TEST_F(FolderWatcherTest, ChangesNameTheEntriesRemovedAndCanBeTakenAtOnce)
{
    for (const char *name : {"a.mov", "b.mov", "c.mov", "d.mov"})
        ASSERT_TRUE(touch(folder + u'/' + QLatin1String(name)));
    FolderWatcher watcher;
    QList<FolderWatcher::Changes> delivered;
    watcher.watch(QUrl::fromLocalFile(folder),
                  [&](const FolderWatcher::Changes &changes) { delivered.append(changes); });
    const auto names = [](std::initializer_list<const char *> list) {
        QSet<QString> set;
        for (const char *name : list)
            set.insert(QLatin1String(name));
        return set;
    };

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/a.mov")));
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/b.mov"), folder + QStringLiteral("/renamed.mov")));
    ASSERT_TRUE(touch(folder + QStringLiteral("/new.mov")));
    ASSERT_TRUE(touch(folder + QStringLiteral("/c.mov"), "rewritten"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.isEmpty(); }, TestWait::hangMs));
    settle();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_TRUE(delivered.at(0).any);
    EXPECT_FALSE(delivered.at(0).unknown);
    EXPECT_EQ(delivered.at(0).removed, names({"a.mov", "b.mov"}));

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/c.mov")));
    const FolderWatcher::Changes taken = watcher.takeChanges();
    EXPECT_TRUE(taken.any);
    EXPECT_EQ(taken.removed, names({"c.mov"}));
    EXPECT_FALSE(watcher.takeChanges().any) << "nothing more happened";
    ASSERT_TRUE(touch(folder + QStringLiteral("/other.mov")));
    // The event loop reads it first: it is delivered, and not taken again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 2; }, TestWait::hangMs));
    EXPECT_FALSE(watcher.takeChanges().any);
    EXPECT_TRUE(delivered.at(1).removed.isEmpty());

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/d.mov")));
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".old")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 3; }, TestWait::hangMs));
    EXPECT_TRUE(delivered.at(2).unknown);
    EXPECT_TRUE(delivered.at(2).removed.isEmpty()) << "no names once the folder itself went";
    settle();
    EXPECT_EQ(delivered.size(), 3);
}

TEST_F(FolderWatcherTest, WatchingTheSameFolderAgainKeepsTheFirstWatch)
{
    FolderWatcher watcher;
    int first = 0;
    int second = 0;
    watcher.watch(QUrl::fromLocalFile(folder), counter(first));
    watcher.watch(QUrl::fromLocalFile(folder), counter(second));
    EXPECT_EQ(opened(), 1);
    ASSERT_TRUE(touch(folder + QStringLiteral("/a.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first == 1; }, TestWait::hangMs));
    EXPECT_EQ(second, 0);
}

TEST_F(FolderWatcherTest, WatchingAnotherFolderLetsTheFirstGo)
{
    const QString other = QDir(folder).filePath(QStringLiteral("../other"));
    ASSERT_TRUE(QDir().mkpath(other));
    FolderWatcher watcher;
    int calls = 0;
    watcher.watch(QUrl::fromLocalFile(folder), counter(calls));
    watcher.watch(QUrl::fromLocalFile(other), counter(calls));
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(inotifyDescriptors(), QList<bool>(inotifyDescriptors().size(), true)) << "close-on-exec";

    ASSERT_TRUE(touch(folder + QStringLiteral("/a.mov")));
    settle();
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(touch(other + QStringLiteral("/b.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, TestWait::hangMs));
}

// The folder at the path goes away and another comes to stand there, in each of the ways it can happen;
// the watcher follows on its own, without being asked again: the going and the coming are reported, what
// happens to the old folder or beside the path is not, and it holds one descriptor and one watch per
// folder from the top down to the deepest folder standing on the path, never more.
TEST_F(FolderWatcherTest, TheWatchIsOnTheFolderStandingAtThePathWithoutBeingAskedAgain)
{
    struct Case
    {
        const char *name;
        const char *path; // below the test's folder
        const char *top; // the folder that goes away, a part of path
        bool deleted; // deleted rather than moved away
        bool movedIn; // made elsewhere and moved to the path rather than made there
    };
    const Case cases[] = {
        {"moved away, made again", "dest/Orvane Out", "dest/Orvane Out", false, false},
        {"deleted, made again", "dest/Orvane Out", "dest/Orvane Out", true, false},
        {"moved away, another moved in", "dest/Orvane Out", "dest/Orvane Out", false, true},
        {"deep path moved away whole", "dest/a/b/c", "dest/a", false, false},
        {"deep path deleted whole", "dest/a/b/c", "dest/a", true, false},
        {"deep path moved in whole", "dest/a/b/c", "dest/a", false, true},
    };
    const QString root = QDir(folder).filePath(QStringLiteral(".."));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir::cleanPath(root + u'/' + QLatin1String(c.path));
        const QString top = QDir::cleanPath(root + u'/' + QLatin1String(c.top));
        const QString aside = top + QStringLiteral(".old");
        const QString parent = QFileInfo(top).absolutePath();
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_TRUE(touch(path + QStringLiteral("/first.mov")));

        FolderWatcher watcher;
        int calls = 0;
        const QUrl url = QUrl::fromLocalFile(path);
        watcher.watch(url, counter(calls));
        ASSERT_TRUE(watcher.active());
        EXPECT_EQ(watches(), watchesDownTo(path));

        ASSERT_TRUE(c.deleted ? QDir(top).removeRecursively() : QDir().rename(top, aside));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return calls == 1 && watcher.waitingAt() == parent; }, TestWait::hangMs));
        EXPECT_FALSE(watcher.active());
        EXPECT_EQ(watches(), watchesDownTo(parent));

        // Nothing is reported for the folder moved away, or beside the path.
        ASSERT_TRUE(c.deleted || touch(aside + QStringLiteral("/old.mov")));
        ASSERT_TRUE(touch(parent + QStringLiteral("/beside.mov")));
        ASSERT_TRUE(QDir(parent).mkdir(QStringLiteral("beside")));
        settle();
        EXPECT_EQ(calls, 1);

        if (c.movedIn) {
            const QString made = root + QStringLiteral("/made");
            ASSERT_TRUE(QDir().mkpath(made + path.mid(top.size())));
            ASSERT_TRUE(QDir().rename(made, top));
        } else {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, TestWait::hangMs));
        EXPECT_EQ(watcher.watching(), url);
        EXPECT_EQ(watches(), watchesDownTo(path));
        for (int files = 1; files <= 3; ++files) {
            ASSERT_TRUE(touch(path + QStringLiteral("/k%1").arg(files)));
            EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2 + files; }, TestWait::hangMs));
        }
        EXPECT_EQ(opened(), 1);
        EXPECT_EQ(watches(), watchesDownTo(path));

        watcher.stop();
        EXPECT_EQ(opened(), 0);
        ASSERT_TRUE(QDir(top).removeRecursively());
        ASSERT_TRUE(QDir(aside).removeRecursively());
        ASSERT_TRUE(QFile::remove(parent + QStringLiteral("/beside.mov")));
        ASSERT_TRUE(QDir(parent).rmdir(QStringLiteral("beside")));
    }
}

// Asked again, the watcher keeps its watch and first callback only while the folder it watches is still
// the one at the path; another folder put in its place at once, between two askings, is found by its
// identity.
TEST_F(FolderWatcherTest, AskedAgainTheWatcherWatchesWhatStandsAtThePath)
{
    FolderWatcher watcher;
    int first = 0;
    int second = 0;
    int third = 0;
    const QUrl url = QUrl::fromLocalFile(folder);
    watcher.watch(url, counter(first));
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(" swapped")));
    ASSERT_TRUE(QDir().mkpath(folder));
    watcher.watch(url, counter(second));
    settle();
    const int before = second;
    ASSERT_TRUE(touch(folder + QStringLiteral("/d.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second == before + 1; }, TestWait::hangMs));
    EXPECT_EQ(first, 0);

    watcher.watch(url, counter(third));
    ASSERT_TRUE(touch(folder + QStringLiteral("/e.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second == before + 2; }, TestWait::hangMs));
    EXPECT_EQ(third, 0);
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(watches(), watchesDownTo(folder));
}

// A path with nothing at it is watched for from the nearest folder above, which moves down as the path
// is made one folder at a time; only the folder appearing at the path is reported.
TEST_F(FolderWatcherTest, AMissingFolderIsWatchedForUntilItIsMade)
{
    const QString later = folder + QStringLiteral("/one/two/later");
    FolderWatcher watcher;
    int calls = 0;
    watcher.watch(QUrl::fromLocalFile(later), counter(calls));
    EXPECT_FALSE(watcher.watching().has_value());
    EXPECT_EQ(watcher.waitingAt(), folder);
    EXPECT_EQ(watches(), watchesDownTo(folder));

    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("one")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher.waitingAt() == folder + QStringLiteral("/one"); },
                                TestWait::hangMs));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("one/two")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher.waitingAt() == folder + QStringLiteral("/one/two"); },
                                TestWait::hangMs));
    EXPECT_EQ(watches(), watchesDownTo(folder + QStringLiteral("/one/two")));
    settle();
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(touch(later)); // a file where the folder should be is not the folder
    settle();
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(QFile::remove(later));
    ASSERT_TRUE(QDir().mkpath(later));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, TestWait::hangMs));
    EXPECT_TRUE(watcher.active());
    ASSERT_TRUE(touch(later + QStringLiteral("/a.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, TestWait::hangMs));
    EXPECT_EQ(watches(), watchesDownTo(later));
}

TEST_F(FolderWatcherTest, StopAndDestructionCloseTheDescriptor)
{
    int calls = 0;
    {
        FolderWatcher watcher;
        watcher.watch(QUrl::fromLocalFile(folder), counter(calls));
        EXPECT_EQ(opened(), 1);
        watcher.stop();
        EXPECT_EQ(opened(), 0);
        EXPECT_FALSE(watcher.watching().has_value());
        watcher.watch(QUrl::fromLocalFile(folder), counter(calls));
        EXPECT_EQ(opened(), 1);
        ASSERT_TRUE(touch(folder + QStringLiteral("/a.mov")));
    }
    EXPECT_EQ(opened(), 0);
    settle();
    EXPECT_EQ(calls, 0) << "a destroyed watcher calls nothing";

    auto watcher = std::make_unique<FolderWatcher>();
    watcher->watch(QUrl::fromLocalFile(folder), [&](const FolderWatcher::Changes &) {
        ++calls;
        watcher.reset(); // an owner may drop the watcher from its own callback
    });
    ASSERT_TRUE(touch(folder + QStringLiteral("/b.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, TestWait::hangMs));
    EXPECT_EQ(opened(), 0);
}
