// The rule recovery keeps, through the engine's real protocol on the drives where it matters: the
// earlier output goes only once the new one is seen standing whole at its name; every private folder of
// the user's that its record does not name is brought into sight, never left hidden and never acted on as
// the run's own; places are compared as the drive compares names; where nothing tells whose an entry is,
// the lines say only what was found where. Drives through loop devices (ext4, Btrfs, exFAT and NTFS served
// in user space) and bindfs; the other user is uid 65534 in a forked child. Each test skips with its reason
// where the machine cannot mount.
#include "BindMount.h"
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "LoopDrive.h"
#include "SharedDestinationSupport.h"
#include "SharedFolder.h"
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A replace tried through the engine: the earlier output and the later one are told apart by their
// bytes (a still's frame against a clip's four).
struct Replace
{
    const char *what;
    QString name;
    QJsonObject (*earlier)(const QString &dest);
    QJsonObject (*later)(const QString &dest);
};

QJsonObject stillSws(const QString &dest)
{
    return makeJob("Kahuna SWS", "720p50", dest, {{"still", ConvertFixtures::path("plain.png"), "7"}});
}

QJsonObject clipSws(const QString &dest)
{
    return makeJob("Kahuna SWS", "720p50", dest, {{"clip", ConvertFixtures::path("keyed.mov"), "7"}});
}

const Replace sws {"SWS", "7.SWS", stillSws, clipSws};
const Replace shot {"TGA Sequence", "shot", stillShotJob, shotJob};

// A private folder's path inside a line of the log, as a pattern.
const QString inPrivateFolder = QStringLiteral("\\.orvane-work-[0-9]+-[0-9a-f]{12}/");

bool drivesExchange(LoopDrive::Kind kind)
{
    return kind == LoopDrive::Kind::ext4 || kind == LoopDrive::Kind::btrfs;
}

// Whether nobody else can reach into a private folder on such a drive: there the lines say what each
// thing was.
bool keepsOwners(LoopDrive::Kind kind)
{
    return kind != LoopDrive::Kind::exfatInUserSpace && kind != LoopDrive::Kind::ntfsInUserSpace;
}

const char *nameOf(LoopDrive::Kind kind)
{
    switch (kind) {
    case LoopDrive::Kind::ext4: return "ext4";
    case LoopDrive::Kind::ext4WithoutBirth: return "ext4 without birth times";
    case LoopDrive::Kind::exfatInUserSpace: return "exFAT in user space";
    case LoopDrive::Kind::ntfsInUserSpace: return "NTFS in user space";
    case LoopDrive::Kind::btrfs: return "Btrfs";
    }
    return "";
}

// What stands at `path`: a folder down to the bytes of each file in it, a file by its bytes.
QStringList standing(const QString &path)
{
    QStringList whole = snapshotOf(path);
    if (S_ISREG(modeOf(path)))
        whole.append(QString::fromLatin1(contentOf(path).toBase64()));
    return whole;
}

void writeEarlier(const Replace &replace, const QString &dest)
{
    EngineProcess engine;
    ASSERT_EQ(engine.call("convert", replace.earlier(dest), limitMs)["converted"], 1);
}

void expectSaid(const QString &log, const QString &pattern)
{
    EXPECT_TRUE(log.contains(QRegularExpression(pattern))) << pattern.toStdString() << "\n"
                                                           << log.toStdString();
}

// Once a killed replace's new output stood at its name (the two exchanged, or the run at its last step),
// the user removes that new output, as one removes what a crashed run wrote, and the check of the names
// comes: the earlier output, still in the dead run's private folder, goes back whole to its name, and the
// log says so (where nothing tells whose an entry is, in words of what was found where). Only a new
// output seen now standing whole at its name lets the earlier one go: one whose frames the user partly
// removed does not either (on ext4, where its identity proves it the run's, what is left of it goes). On
// ext4, Btrfs, and exFAT and NTFS served in user space (which cannot exchange two names).
TEST(Recovery, TheEarlierOutputGoesBackWhenTheNewOneNoLongerStandsWholeAtItsName)
{
    QStringList skipped;
    const QList<LoopDrive::Kind> kinds = {LoopDrive::Kind::ext4,
                                          LoopDrive::Kind::btrfs,
                                          LoopDrive::Kind::exfatInUserSpace,
                                          LoopDrive::Kind::ntfsInUserSpace};
    for (const LoopDrive::Kind kind : kinds) {
        LoopDrive drive(kind);
        if (!drive.skipReason().isEmpty()) {
            skipped.append(drive.skipReason());
            continue;
        }
        struct Case
        {
            const Replace *replace;
            QString step;
            bool frameRemoved = false; // else the whole new output
        };
        QList<Case> cases;
        for (const Replace *replace : {&sws, &shot}) {
            if (drivesExchange(kind))
                cases.append({replace, "old-output-aside"});
            cases.append({replace, "output-in-place"});
        }
        if (kind == LoopDrive::Kind::ext4)
            cases.append({&shot, "output-in-place", true});
        int round = 0;
        for (const Case &c : cases) {
            const QString name = c.replace->name;
            SCOPED_TRACE(std::string(c.replace->what) + ", killed at " + c.step.toStdString() + " on "
                         + nameOf(kind) + (c.frameRemoved ? ", a frame of the new output removed" : ""));
            const QString dest = drive.path() + QStringLiteral("/show%1").arg(++round);
            ASSERT_TRUE(QDir().mkpath(dest));
            writeEarlier(*c.replace, dest);
            const QStringList earlier = standing(dest + u'/' + name);
            ASSERT_TRUE(killedAt(c.replace->later(dest), {c.step}));
            ASSERT_NE(standing(dest + u'/' + name), earlier) << "the new output does not stand at its name";
            if (c.frameRemoved)
                ASSERT_TRUE(QFile::remove(dest + u'/' + name + "/shot_0002.tga"));
            else
                std::filesystem::remove_all(QFile::encodeName(dest + u'/' + name).toStdString());

            checkNames(dest);

            EXPECT_EQ(listed(hiddenIn(dest)), "");
            EXPECT_EQ(listed(outputsIn(dest)), name.toStdString());
            EXPECT_EQ(standing(dest + u'/' + name), earlier) << "the earlier output is not back whole";
            const QString log = checkLogOf(dest);
            if (keepsOwners(kind)) {
                expectSaid(log, QRegularExpression::escape(backAtItsName(name)));
            } else {
                expectSaid(log,
                           "Moved " + inPrivateFolder + "\\.replaced to " + QRegularExpression::escape(name)
                               + "\\.");
            }
            if (c.frameRemoved) {
                expectSaid(log, QRegularExpression::escape(removedUnfinished(name)));
            }
        }
    }
    if (skipped.size() == kinds.size())
        GTEST_SKIP() << listed(skipped);
}

// A destination whose path is near the longest a path may take (over 2,000 bytes; a record writes its
// place in hex, twice as long): a run killed while it replaced an output there is put right by the next
// check of the names, as in a destination of a short path. A lock file longer than any record could be
// holds no record: its private folder, with what it holds, is brought into sight and the log says so.
TEST(Recovery, ADeadRunIsPutRightWhateverTheLengthOfItsDestinationsPath)
{
    TestFolder base;
    QString dest = base.path();
    while (QFile::encodeName(dest).size() < 2040)
        dest += u'/' + QString(200, u'd');
    ASSERT_TRUE(QDir().mkpath(dest));
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "the new output exchanged into its name" : "the earlier output moved aside");
        writeEarlier(sws, dest);
        const QStringList earlier = standing(dest + "/7.SWS");
        ASSERT_TRUE(
            killedAt(clipSws(dest), {"old-output-aside"}, {}, exchange ? nullptr : withoutExchange()));
        ASSERT_FALSE(hiddenIn(dest).isEmpty());
        const QStringList atName = standing(dest + "/7.SWS");

        checkNames(dest);

        EXPECT_EQ(listed(hiddenIn(dest)), "");
        EXPECT_EQ(listed(outputsIn(dest)), "7.SWS");
        EXPECT_EQ(standing(dest + "/7.SWS"), exchange ? atName : earlier);
        expectSaid(checkLogOf(dest),
                   QRegularExpression::escape(exchange ? earlierRemoved("7.SWS") : backAtItsName("7.SWS")));
        for (const QString &log : logsIn(dest))
            QFile::remove(dest + u'/' + log);
    }

    SCOPED_TRACE("a lock file longer than any record");
    TestFolder shortDest;
    const QString folder = shortDest.makeFolder(".orvane-work-1-00000000000f");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QByteArray lock = "orvane-work 3\nstep replacing   \n" + QByteArray(20000, 'x') + '\n';
    writeFile(folder + "/.lock", lock);
    writeFile(folder + "/.replaced", "earlier");

    checkNames(shortDest.path());

    EXPECT_EQ(listed(hiddenIn(shortDest.path())), "");
    EXPECT_EQ(keptContents(shortDest.path(), "Orvane"), sorted({"earlier", lock}));
    expectSaid(
        checkLogOf(shortDest.path()),
        "Found \\.orvane-work-1-00000000000f/\\.replaced in a private folder without a record Orvane can "
        "read: it is in Orvane \\(kept");
}

// In a team folder (not sticky: any member may rename what is in it), a replace of 7.SWS is killed once
// the earlier output was moved aside (the name empty); another member then renames the dead run's
// private folder to another private folder's name. The next check never leaves it hidden: on ext4, where
// the folder's identity proves it the run's, it is put right by its record (the earlier output back at
// its name); on bindfs, exFAT and NTFS, where nothing proves it, what it holds is brought into sight under
// kept names and the log says where it was found. A run killed so on an exFAT drive, whose private folder
// the user then copies to an ext4 disk with `cp -a` (and removes from the stick): there too what it holds
// is brought into sight.
TEST(Recovery, AFolderRenamedOrCopiedFromAnotherDriveIsNeverLeftHidden)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    struct Drive
    {
        const char *what;
        std::optional<LoopDrive::Kind> kind; // bindfs otherwise
        bool proven;
    };
    const QList<Drive> drives = {{"ext4", LoopDrive::Kind::ext4, true},
                                 {"bindfs", std::nullopt, false},
                                 {"exFAT in user space", LoopDrive::Kind::exfatInUserSpace, false},
                                 {"NTFS in user space", LoopDrive::Kind::ntfsInUserSpace, false}};
    const QByteArray renamed = ".orvane-work-1-00000000beef";
    QStringList skipped;
    for (const Drive &d : drives) {
        SCOPED_TRACE(d.what);
        std::unique_ptr<LoopDrive> loop;
        std::unique_ptr<SharedFolder> underBind;
        std::unique_ptr<BindMount> bind;
        QString top;
        if (d.kind) {
            loop = std::make_unique<LoopDrive>(*d.kind);
            if (!loop->skipReason().isEmpty()) {
                skipped.append(loop->skipReason());
                continue;
            }
            top = loop->path();
        } else {
            underBind = std::make_unique<SharedFolder>();
            bind = std::make_unique<BindMount>(underBind->path());
            if (!bind->skipReason().isEmpty()) {
                skipped.append(bind->skipReason());
                continue;
            }
            top = bind->path();
        }
        SharedFolder team(gid_t(otherUser), top);
        ASSERT_FALSE(team.path().isEmpty());
        const QString dest = team.path();
        writeEarlier(sws, dest);
        const QByteArray earlier = contentOf(dest + "/7.SWS");
        ASSERT_TRUE(killedAt(clipSws(dest), {"old-output-aside"}, {}, withoutExchange()));
        const QString dead = theOnePrivateFolder(dest);
        ASSERT_FALSE(dead.isEmpty());
        const QByteArray unfinished = contentOf(dest + u'/' + dead + "/7.SWS");
        const int destFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const QByteArray from = QFile::encodeName(dead);
        ASSERT_EQ(
            asOtherUser([&] { return ::renameat(destFd, from.constData(), destFd, renamed.constData()); }), 0)
            << "the other member's rename did not land";
        ::close(destFd);

        checkNames(dest);

        EXPECT_EQ(listed(hiddenIn(dest)), "");
        const QString log = checkLogOf(dest);
        if (d.proven) {
            EXPECT_EQ(contentOf(dest + "/7.SWS"), earlier) << "the earlier output is not back at its name";
            EXPECT_EQ(listed(outputsIn(dest)), "7.SWS");
            expectSaid(log, QRegularExpression::escape(backAtItsName("7.SWS")));
        } else {
            EXPECT_FALSE(QFileInfo::exists(dest + "/7.SWS"))
                << "the renamed folder was acted on by its record";
            EXPECT_EQ(keptContents(dest, "7.SWS"), sorted({earlier, unfinished}));
            expectSaid(log,
                       "Found " + QRegularExpression::escape(QString::fromLatin1(renamed))
                           + "/\\.replaced in a private folder that its record does not name");
        }
    }

    SCOPED_TRACE("copied from exFAT to ext4");
    LoopDrive stick(LoopDrive::Kind::exfatInUserSpace);
    if (!stick.skipReason().isEmpty()) {
        skipped.append(stick.skipReason());
        GTEST_SKIP() << listed(skipped);
    }
    const QString onStick = stick.path() + "/show";
    ASSERT_TRUE(QDir().mkpath(onStick));
    writeEarlier(sws, onStick);
    const QByteArray earlier = contentOf(onStick + "/7.SWS");
    ASSERT_TRUE(killedAt(clipSws(onStick), {"old-output-aside"}));
    const QString dead = theOnePrivateFolder(onStick);
    ASSERT_FALSE(dead.isEmpty());
    const QByteArray unfinished = contentOf(onStick + u'/' + dead + "/7.SWS");
    TestFolder disk;
    QString copied;
    ASSERT_TRUE(runTool("cp", {"-a", onStick + u'/' + dead, disk.path() + u'/'}, copied))
        << copied.toStdString();
    std::filesystem::remove_all(QFile::encodeName(onStick + u'/' + dead).toStdString());

    checkNames(disk.path());

    EXPECT_EQ(listed(hiddenIn(disk.path())), "");
    EXPECT_FALSE(QFileInfo::exists(disk.file("7.SWS")));
    EXPECT_EQ(keptContents(disk.path(), "7.SWS"), sorted({earlier, unfinished}));
    expectSaid(checkLogOf(disk.path()),
               "Found " + QRegularExpression::escape(dead)
                   + "/\\.replaced in a private folder that its record does "
                     "not name");
}

// A record of the engine before this record's form ("orvane-work 2": no place) for the folder `folder`
// (`tag`), on a drive that numbers inodes anew, at step `step`.
QByteArray firstStepsRecord(const QString &tag, const QByteArray &step, const QString &name)
{
    return "orvane-work 2\nstep " + step.leftJustified(12, ' ') + "\noutput -\nheld -\nfolder 1 - "
           + tag.toLatin1() + "\nformat Kahuna SWS\nname " + name.toUtf8().toHex() + '\n';
}

// Places are compared as the drive compares names. A dead run's private folder copied with `cp -a` from
// show/ to Show/ on bindfs, whose names are case-sensitive though it numbers its entries anew, is never
// taken for the run's own in Show/ (no 7.SWS appears there, nothing of the copy is removed): what it holds
// is brought into sight; in show/ the dead run is put right. On exFAT, which folds case, the destination
// named in the other case still knows its dead run and puts it right. Dead runs of the engines before
// (the build before steps, and "orvane-work 2", whose records hold no place) copied to another
// destination on exFAT are brought into sight there, never acted on.
TEST(Recovery, PlacesAreComparedAsTheDriveComparesNames)
{
    QStringList skipped;
    {
        SCOPED_TRACE("bindfs");
        SharedFolder under;
        BindMount bound(under.path());
        if (!bound.skipReason().isEmpty()) {
            skipped.append(bound.skipReason());
        } else {
            for (const QString step : {"old-output-aside", "output-in-place"}) {
                SCOPED_TRACE(step.toStdString());
                const QString show = bound.path() + "/show-" + step;
                const QString other = bound.path() + "/Show-" + step;
                ASSERT_TRUE(QDir().mkpath(show) && QDir().mkpath(other));
                writeEarlier(sws, show);
                ASSERT_TRUE(killedAt(clipSws(show), {step}, {}, withoutExchange()));
                const QString dead = theOnePrivateFolder(show);
                ASSERT_FALSE(dead.isEmpty());
                QList<QByteArray> inCopy;
                for (const QString &entry : entriesOf(show + u'/' + dead)) {
                    if (entry != ".lock")
                        inCopy.append(contentOf(show + u'/' + dead + u'/' + entry));
                }
                QString copied;
                ASSERT_TRUE(runTool("cp", {"-a", show + u'/' + dead, other + u'/'}, copied))
                    << copied.toStdString();

                checkNames(other);
                checkNames(show);

                EXPECT_FALSE(QFileInfo::exists(other + "/7.SWS")) << "the copy was acted on by its record";
                EXPECT_EQ(keptContents(other, "7.SWS"), sorted(inCopy));
                EXPECT_EQ(listed(hiddenIn(other)), "");
                EXPECT_EQ(listed(hiddenIn(show)), "");
                EXPECT_EQ(listed(outputsIn(show)), "7.SWS");
            }
        }
    }
    LoopDrive stick(LoopDrive::Kind::exfatInUserSpace);
    if (!stick.skipReason().isEmpty()) {
        skipped.append(stick.skipReason());
        GTEST_SKIP() << listed(skipped);
    }
    {
        SCOPED_TRACE("exFAT, the destination named in the other case");
        const QString show = stick.path() + "/show";
        ASSERT_TRUE(QDir().mkpath(show));
        writeEarlier(sws, show);
        const QByteArray earlier = contentOf(show + "/7.SWS");
        ASSERT_TRUE(killedAt(clipSws(show), {"old-output-aside"}));
        checkNames(stick.path() + "/SHOW");
        EXPECT_EQ(listed(hiddenIn(show)), "");
        EXPECT_EQ(listed(outputsIn(show)), "7.SWS");
        EXPECT_EQ(contentOf(show + "/7.SWS"), earlier);
    }
    const QString tag = "1-00000000000a";
    for (const bool beforeSteps : {true, false}) {
        SCOPED_TRACE(beforeSteps ? "exFAT, a copy of a dead run of the build before steps"
                                 : "exFAT, a copy of a dead run of orvane-work 2");
        const QString show = stick.path() + (beforeSteps ? "/old1" : "/old2");
        const QString other = show + "-elsewhere";
        ASSERT_TRUE(QDir().mkpath(show) && QDir().mkpath(other));
        const QString run = show + "/.orvane-work-" + tag;
        if (beforeSteps) {
            ASSERT_EQ(plantDeadRun(show, tag, "Kahuna SWS", "7.SWS"), run);
        } else {
            ASSERT_TRUE(QDir().mkpath(run));
            writeFile(run + "/.lock", firstStepsRecord(tag, "aside", "7.SWS"));
        }
        writeFile(run + "/.replaced", "earlier");
        writeFile(run + "/7.SWS", "unfinished");
        QString copied;
        ASSERT_TRUE(runTool("cp", {"-a", run, other + u'/'}, copied)) << copied.toStdString();
        std::filesystem::remove_all(QFile::encodeName(run).toStdString());

        checkNames(other);

        EXPECT_FALSE(QFileInfo::exists(other + "/7.SWS")) << "the copy was acted on by its record";
        EXPECT_EQ(keptContents(other, "7.SWS"), sorted({"earlier", "unfinished"}));
        EXPECT_EQ(listed(hiddenIn(other)), "");
    }
}

// A name is counted as the drive counts it also where recovery keeps something in sight: on exFAT
// (UTF-16 units) an earlier TGA Sequence of 100 katakana (300 bytes) that cannot go back to its name (the
// user made a folder there) is kept under its whole name and " (kept)", never cut to 255 bytes.
TEST(Recovery, AKeptNameIsCountedAsTheDriveCountsNames)
{
    LoopDrive stick(LoopDrive::Kind::exfatInUserSpace);
    if (!stick.skipReason().isEmpty())
        GTEST_SKIP() << stick.skipReason().toStdString();
    const QString dest = stick.path() + "/show";
    ASSERT_TRUE(QDir().mkpath(dest));
    const QString name(100, QChar(0x30a2));
    const auto job = [&](const char *kind, const QString &source, const QString &scanned) {
        return makeJob("TGA Sequence", "720p50", dest, {{kind, ConvertFixtures::path(source), "", scanned}});
    };
    {
        EngineProcess engine;
        ASSERT_EQ(engine.call("convert", job("still", "plain.png", name + ".png"), limitMs)["converted"], 1);
    }
    const QStringList earlier = standing(dest + u'/' + name);
    ASSERT_TRUE(killedAt(job("clip", "keyed.mov", name + ".mov"), {"old-output-aside"}));
    ASSERT_TRUE(QDir().mkdir(dest + u'/' + name));

    checkNames(dest);

    EXPECT_EQ(listed(hiddenIn(dest)), "");
    EXPECT_EQ(listed(outputsIn(dest)), listed({name, name + " (kept)"}));
    EXPECT_EQ(standing(dest + u'/' + name + " (kept)"), earlier);
}

// On exFAT, where every entry shows the user's and anyone may reach into a private folder, another user
// swaps an entry of their own in at a dead run's `.replaced` (moving the earlier output out). What
// recovery does with it stands, but its lines say only what it found where and what became of it, never
// that it was the earlier output or a stopped run's: moved to the name where the run had not yet placed
// its output, removed once the new output stands whole at its name.
TEST(Recovery, WhereNothingTellsWhoseAnEntryIsTheLogSaysOnlyWhatWasFoundWhere)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as a second user";
    LoopDrive stick(LoopDrive::Kind::exfatInUserSpace);
    if (!stick.skipReason().isEmpty())
        GTEST_SKIP() << stick.skipReason().toStdString();
    struct Case
    {
        QString step;
        bool newStands;
    };
    int round = 0;
    for (const Case &c : {Case {"old-output-aside", false}, Case {"output-in-place", true}}) {
        SCOPED_TRACE(c.step.toStdString());
        const QString dest = stick.path() + QStringLiteral("/show%1").arg(++round);
        ASSERT_TRUE(QDir().mkpath(dest));
        writeEarlier(sws, dest);
        const QByteArray earlier = contentOf(dest + "/7.SWS");
        ASSERT_TRUE(killedAt(clipSws(dest), {c.step}));
        const QByteArray replaced = QFile::encodeName(theOnePrivateFolder(dest) + "/.replaced");
        const int destFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(asOtherUser([&] {
                      if (::renameat(destFd, replaced.constData(), destFd, "moved out.SWS") != 0)
                          return 1;
                      const int fd
                          = ::openat(destFd, replaced.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                      return fd >= 0 && ::write(fd, "theirs", 6) == 6 ? 0 : 2;
                  }),
                  0)
            << "the other user's swap did not land";
        ::close(destFd);

        checkNames(dest);

        EXPECT_EQ(listed(hiddenIn(dest)), "");
        EXPECT_EQ(contentOf(dest + "/moved out.SWS"), earlier);
        const QString log = checkLogOf(dest);
        if (c.newStands) {
            EXPECT_GT(contentOf(dest + "/7.SWS").size(), earlier.size());
            expectSaid(log, "  Removed " + inPrivateFolder + "\\.replaced\\.\n");
        } else {
            EXPECT_EQ(contentOf(dest + "/7.SWS"), "theirs");
            expectSaid(log, "  Moved " + inPrivateFolder + "\\.replaced to 7\\.SWS\\.\n");
        }
        EXPECT_FALSE(log.contains("earlier") || log.contains("stopped run")) << log.toStdString();
    }
}

} // namespace
