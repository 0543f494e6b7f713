#include "Orvane/platform/FolderWatcher.h"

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
        folder = m_root.filePath(QStringLiteral("dest"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Descriptors this test opened and still holds.
    qsizetype opened() const { return inotifyDescriptors().size() - m_before; }

    std::function<void()> counter(int &calls)
    {
        return [&calls] { ++calls; };
    }

    QString folder;

private:
    QTemporaryDir m_root;
    qsizetype m_before = 0;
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls == before + 1; }, 2000));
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

TEST_F(FolderWatcherTest, WatchingTheSameFolderAgainKeepsTheFirstWatch)
{
    FolderWatcher watcher;
    int first = 0;
    int second = 0;
    watcher.watch(QUrl::fromLocalFile(folder), counter(first));
    watcher.watch(QUrl::fromLocalFile(folder), counter(second));
    EXPECT_EQ(opened(), 1);
    ASSERT_TRUE(touch(folder + QStringLiteral("/a.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first == 1; }, 2000));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
}

TEST_F(FolderWatcherTest, ADeletedFolderReportsOnceAndIsWatchedAgainWhenReCreated)
{
    FolderWatcher watcher;
    int calls = 0;
    const QUrl url = QUrl::fromLocalFile(folder);
    watcher.watch(url, counter(calls));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(opened(), 0) << "a folder that went away holds no descriptor";

    ASSERT_TRUE(QDir().mkpath(folder));
    watcher.watch(url, counter(calls));
    EXPECT_EQ(opened(), 1);
    ASSERT_TRUE(touch(folder + QStringLiteral("/a.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 2000));
}

// A folder moved away goes on reporting from its new place until the watcher is asked again, as the
// window does after every run, after every report and whenever the application becomes active: then the
// watch is on whatever folder stands at the path, and a watch on the folder still standing there is kept.
TEST_F(FolderWatcherTest, AskedAgainTheWatcherWatchesWhatStandsAtThePath)
{
    FolderWatcher watcher;
    int calls = 0;
    int later = 0;
    const QUrl url = QUrl::fromLocalFile(folder);
    watcher.watch(url, counter(calls));
    const QString renamed = folder + QStringLiteral(" renamed");
    ASSERT_TRUE(QDir().rename(folder, renamed));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
    ASSERT_TRUE(touch(renamed + QStringLiteral("/a.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 2000));

    // Nothing stands at the path: the renamed folder is let go of.
    watcher.watch(url, counter(later));
    EXPECT_FALSE(watcher.watching().has_value());
    EXPECT_EQ(opened(), 0);

    // A folder made at the path (by a run, or by the user) is the one watched from then on.
    ASSERT_TRUE(QDir().mkpath(folder));
    watcher.watch(url, counter(later));
    EXPECT_EQ(watcher.watching(), url);
    ASSERT_TRUE(touch(folder + QStringLiteral("/b.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return later == 1; }, 2000));
    ASSERT_TRUE(touch(renamed + QStringLiteral("/c.mov")));
    settle();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(calls, 2);

    // Another folder put in its place at once, between two askings, is found by its identity.
    const QString swapped = folder + QStringLiteral(" swapped");
    ASSERT_TRUE(QDir().rename(folder, swapped));
    ASSERT_TRUE(QDir().mkpath(folder));
    settle();
    const int beforeSwap = later;
    int third = 0;
    watcher.watch(url, counter(third));
    ASSERT_TRUE(touch(folder + QStringLiteral("/d.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return third == 1; }, 2000));
    EXPECT_EQ(later, beforeSwap);

    // Asked again while its folder still stands there, the watch and its first handler stay.
    watcher.watch(url, counter(later));
    ASSERT_TRUE(touch(folder + QStringLiteral("/e.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return third == 2; }, 2000));
    EXPECT_EQ(later, beforeSwap);
    EXPECT_EQ(opened(), 1);
}

TEST_F(FolderWatcherTest, AMissingFolderIsNotWatchedUntilItExists)
{
    const QString later = folder + QStringLiteral("/later");
    FolderWatcher watcher;
    int calls = 0;
    watcher.watch(QUrl::fromLocalFile(later), counter(calls));
    EXPECT_FALSE(watcher.watching().has_value());
    EXPECT_EQ(opened(), 0);

    ASSERT_TRUE(QDir().mkpath(later));
    settle();
    EXPECT_EQ(calls, 0);
    watcher.watch(QUrl::fromLocalFile(later), counter(calls));
    ASSERT_TRUE(touch(later + QStringLiteral("/a.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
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
    watcher->watch(QUrl::fromLocalFile(folder), [&] {
        ++calls;
        watcher.reset(); // an owner may drop the watcher from its own callback
    });
    ASSERT_TRUE(touch(folder + QStringLiteral("/b.mov")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
    EXPECT_EQ(opened(), 0);
}
