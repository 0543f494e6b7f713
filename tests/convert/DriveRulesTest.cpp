// The check of the names on the drive a destination lies on, through the engine's real protocol: it
// counts a name's length as that drive does, and what it learns of the drive (whose files are the
// engine's there) it learns once for each mounted drive, so that a check that finds nothing new makes no
// entry in the destination. Drives are mounted through loop devices or served in user space where a
// drive of their kind is needed; each such test skips with its reason where the machine gives none.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "JobText.h"
#include "LoopDrive.h"
#include "SharedDestinationSupport.h"
#include "TestFolder.h"

#include "Orvane/engine/NameLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The entries made, removed or renamed directly in a folder, as whoever watches it (the window) sees
// them.
class EntryChanges
{
public:
    explicit EntryChanges(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(
            m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~EntryChanges() { ::close(m_fd); }
    EntryChanges(const EntryChanges &) = delete;
    EntryChanges &operator=(const EntryChanges &) = delete;

    // What changed since the last call, one "made <name>" or "removed <name>" each.
    QStringList taken()
    {
        QStringList changes;
        alignas(struct inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                changes << ((event->mask & (IN_CREATE | IN_MOVED_TO)) ? "made " : "removed ") + name;
                at += ssize_t(sizeof(struct inotify_event)) + event->len;
            }
        }
        return changes;
    }

private:
    int m_fd;
};

// A private folder of the user's, under such a name but open to others (mode 0755, as every folder on
// a drive that keeps no modes shows), that a live engine holds: it stays at every check, and it is not
// this user's own and private at first sight, so the drive has to be learnt from.
class HeldFolder
{
public:
    HeldFolder(const QString &dest, const QString &name)
    {
        const QString path = dest + u'/' + name;
        if (QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0755) == 0)
            m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldFolder() { letGo(); }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    bool held() const { return m_fd >= 0; }
    void letGo()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

void check(EngineProcess &engine, const QString &dest)
{
    engine.call("validate", validateArgs("", dest, {}), limitMs);
}

// Runs a mount tool; gives why not.
QString mounted(const QString &program, const QStringList &arguments)
{
    QString out;
    return runTool(program, arguments, out) ? QString() : program + QStringLiteral(": ") + out;
}

// Unmounts, once the drive is no longer busy; gives why not.
QString unmounted(const QString &mountPoint)
{
    QString out;
    return unmountWhenFree(mountPoint, out) ? QString() : QStringLiteral("umount: ") + out;
}

// Whatever is still mounted at a place when the test ends, also halfway, is unmounted.
struct UnmountedAtEnd
{
    QString at;
    ~UnmountedAtEnd()
    {
        QString out;
        runTool("umount", {at}, out);
    }
};

} // namespace

// Beside a folder under a private folder's name that is not the user's own and private (on the test's
// own drive, and on an exFAT drive served in user space, where every folder shows so), the engine learns
// once what its drive gives the files it makes: the first check may make and remove the file it learns
// from, every later check of that engine changes nothing in the destination. Each look the window's
// watcher reported used to start the next check, without end. A file left by an engine killed while it
// learnt is still removed by a later check, and nothing else; once the drive was mounted again, it is
// learnt afresh.
TEST(CheckOnDrives, ACheckThatFindsNothingNewMakesNoEntryInTheDestination)
{
    TestFolder own;
    LoopDrive exfat(LoopDrive::Kind::exfatInUserSpace);
    QStringList drives {own.path()};
    if (exfat.skipReason().isEmpty())
        drives << exfat.path();
    else
        std::cerr << "exFAT not tried: " << exfat.skipReason().toStdString() << '\n';
    for (const QString &dest : drives) {
        SCOPED_TRACE(dest.toStdString());
        HeldFolder held(dest, ".orvane-work-1-00000000000a");
        ASSERT_TRUE(held.held());
        EntryChanges changes(dest);
        EngineProcess engine;
        check(engine, dest);
        EXPECT_LE(changes.taken().size(), 2) << "more than the file the drive is learnt from";
        for (int i = 0; i < 3; ++i) {
            check(engine, dest);
            EXPECT_EQ(listed(changes.taken()), "");
        }

        // An engine killed while it learnt left its file; the next check removes that, and only that.
        const QString left = dest + "/.orvane-work-2-00000000000b";
        writeFile(left, "");
        ASSERT_EQ(::chmod(QFile::encodeName(left).constData(), 0600), 0);
        changes.taken();
        check(engine, dest);
        EXPECT_EQ(listed(changes.taken()), "removed .orvane-work-2-00000000000b");
        check(engine, dest);
        EXPECT_EQ(listed(changes.taken()), "");
        EXPECT_EQ(listed(hiddenIn(dest)), ".orvane-work-1-00000000000a");

        if (dest != exfat.path())
            continue;
        held.letGo();
        ASSERT_TRUE(QDir().rmdir(dest + "/.orvane-work-1-00000000000a"));
        ASSERT_EQ(exfat.mountAgain(), QString());
        HeldFolder heldAgain(dest, ".orvane-work-1-00000000000c");
        ASSERT_TRUE(heldAgain.held());
        EntryChanges afresh(dest);
        check(engine, dest);
        const QStringList learnt = afresh.taken();
        EXPECT_EQ(learnt.filter(QRegularExpression("^made ")).size(), 1)
            << "the drive mounted again is not learnt afresh: " << listed(learnt);
        check(engine, dest);
        EXPECT_EQ(listed(afresh.taken()), "");
    }
}

// While one engine lives, a drive served in user space that shows every file open to all (bindfs
// showing every mode as rwx) is unmounted, and one that keeps modes is mounted at the same place; the
// second may well come under the same device and mount numbers. What the engine learnt of the first
// does not stand for the second: there, an empty folder of the user's under a private folder's name that
// others may write into (mode 0775) is not the user's own private folder, so the check leaves it alone.
// What the engine keeps of a drive never holds it: each drive is unmounted while the engine lives.
TEST(CheckOnDrives, ADriveMountedAtThePlaceOfAnotherIsLearntAfresh)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to mount a drive served in user space";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "a drive served in user space needs /dev/fuse";
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
        GTEST_SKIP() << "bindfs is not installed (scripts/install-deps.sh installs it)";
    TestFolder folder;
    const QString openToAll = folder.makeFolder("open");
    const QString keepingModes = folder.makeFolder("keeping");
    const QString dest = folder.makeFolder("drive");
    const QString shared = keepingModes + "/.orvane-work-1-00000000000d";
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0775), 0);

    const UnmountedAtEnd unmountedAtEnd {dest};
    EngineProcess engine;
    const QStringList options {"-o", "allow_other,default_permissions"};
    const QString why = mounted("bindfs", options + QStringList {"-p", "a+rwx", openToAll, dest});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    {
        HeldFolder held(dest, ".orvane-work-1-00000000000a");
        ASSERT_TRUE(held.held());
        check(engine, dest);
    }
    ASSERT_EQ(unmounted(dest), QString());
    ASSERT_EQ(mounted("bindfs", options + QStringList {keepingModes, dest}), QString());
    check(engine, dest);
    const bool gone = !QFileInfo::exists(shared);
    ASSERT_EQ(unmounted(dest), QString());
    EXPECT_FALSE(gone) << "a folder others may write into was taken for the user's own";
}

// On exFAT, which counts a name's length in UTF-16 units, a QuickTime MOV name of 64 characters beyond
// the Basic Multilingual Plane (260 bytes, 132 units with ".mov") passes the check of the names, and the
// run writes it; one of 60 letters with four accents each (304 units with ".mov") is refused, in the
// words the run's row fails with. The rule the window counts by says the same of that drive.
TEST(CheckOnDrives, NamesAreCountedAsTheDriveCountsThem)
{
    LoopDrive exfat(LoopDrive::Kind::exfatInUserSpace);
    if (!exfat.skipReason().isEmpty())
        GTEST_SKIP() << exfat.skipReason().toStdString();
    const QString dest = exfat.path();
    EXPECT_EQ(NameLimit::of(dest), (NameLimit::Rule {255, NameLimit::Unit::utf16}));
    EXPECT_EQ(NameLimit::of(dest + "/not made yet"), (NameLimit::Rule {255, NameLimit::Unit::utf16}));

    const QString character = QString::fromUcs4(U"\U00020000", 1);
    const QString accented = u'a' + QString(4, QChar(0x0301));
    const QStringList typed = {character.repeated(64), accented.repeated(60), character.repeated(63)};
    EngineProcess engine;
    const QJsonObject checked = engine.call("validate", validateArgs("mov", dest, typed), limitMs);
    QList<JobRow> rows;
    for (const QString &text : typed)
        rows.append({"still", ConvertFixtures::path("plain.png"), text});
    const QJsonObject result
        = engine.call("convert", makeJob("QuickTime MOV", "720p50", dest, rows), limitMs);
    EXPECT_EQ(result["converted"], 2);
    EXPECT_EQ(lastItem(engine, 0, "row1")["status"], "done");
    EXPECT_EQ(lastItem(engine, 0, "row3")["status"], "done");
    EXPECT_TRUE(QFileInfo(dest + u'/' + typed[0] + ".mov").isFile());
    const QJsonObject tooLong = lastItem(engine, 0, "row2");
    EXPECT_EQ(tooLong["status"], "error");
    EXPECT_EQ(jsonStrings(checked["problems"]).join(" | ").toStdString(),
              QStringLiteral("%1 — row 2:\nrow 2: “%2”")
                  .arg(tooLong["message"].toString(), typed[1])
                  .toStdString());
}
