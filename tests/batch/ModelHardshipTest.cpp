// The model against the real engine when things go wrong around it: the engine child killed in the
// middle of a request, sources that vanish or are damaged, a destination that goes away, two windows
// writing into one folder.
#include "BatchTestSupport.h"
#include "ChildProcesses.h"
#include "SmallDrive.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {

QString media(const QString &name)
{
    return QStringLiteral(ORVANE_TESTMEDIA_DIR "/") + name;
}

// Kills the engine children outright, as a crash or the out-of-memory killer would (or asks them to end,
// as a shutdown does, with SIGTERM).
int killEngine(int signal = SIGKILL)
{
    const QList<pid_t> children = childProcesses();
    for (const pid_t pid : children)
        ::kill(pid, signal);
    return int(children.size());
}

// The counts of a run's closing message: "<n> written, <m> failed." or "Done. <n> written to …"; none
// for any other text.
std::optional<std::pair<int, int>> closingCounts(const QString &message)
{
    static const QRegularExpression mixed(QStringLiteral("^(\\d+) written, (\\d+) failed\\.$"));
    static const QRegularExpression done(QStringLiteral("^Done\\. (\\d+) written to "));
    if (const auto match = mixed.match(message); match.hasMatch())
        return std::pair {match.captured(1).toInt(), match.captured(2).toInt()};
    if (const auto match = done.match(message); match.hasMatch())
        return std::pair {match.captured(1).toInt(), 0};
    return std::nullopt;
}

class ModelHardship : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        for (const char *name : {"BUG_ANIM.mov", "WIPE_A0001.tga", "STING0001.tga"})
            if (!QFileInfo::exists(media(QString::fromLatin1(name))))
                GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
        m_settings = std::make_unique<SettingsStore>(m_folder.path() + QStringLiteral("/settings.ini"));
        m_model = makeModel();
        m_model->setDestination(destination());
    }

    std::unique_ptr<ConversionModel> makeModel()
    {
        return std::make_unique<ConversionModel>(
            *m_settings, [] { return Layout::resolve({QStringLiteral(ORVANE_BIN_DIR)}, {}); });
    }

    QString destination() const { return m_folder.path() + QStringLiteral("/Show Out"); }

    // A copy of a test file in the test's own folder, so that it can be damaged or deleted.
    QString copyOf(const QString &name, const QString &as)
    {
        const QString path = m_folder.path() + QStringLiteral("/src/") + as;
        QDir().mkpath(QFileInfo(path).path());
        QFile::copy(media(name), path);
        return path;
    }

    // The clip and a TGA sequence, and copies of the clip under other names: rows enough that a run is
    // still going when the test acts on it after the first row has started.
    QStringList rowsOfALongRun()
    {
        QStringList rows {media("BUG_ANIM.mov"), media("WIPE_A0001.tga")};
        for (int i = 1; i <= 4; ++i)
            rows << copyOf(QStringLiteral("BUG_ANIM.mov"), QStringLiteral("SLOW_%1.mov").arg(i));
        return rows;
    }

    // How many rows the last run left done (with an output), failed and not converted.
    struct Outcome
    {
        int done = 0;
        int failed = 0;
        int notConverted = 0;
        int other = 0;
    };
    Outcome outcome() const
    {
        Outcome counted;
        for (const Item &row : m_model->items()) {
            const QString status = m_model->rowStatus().value(row.id);
            if (status == QLatin1String("done") && m_model->written().contains(row.id))
                ++counted.done;
            else if (m_model->rowError().contains(row.id))
                ++counted.failed;
            else if (m_model->notConverted().contains(row.id))
                ++counted.notConverted;
            else
                ++counted.other;
        }
        return counted;
    }

    // The run's closing message names what the rows show: as many written as have an output, as many
    // failed as have an error, and no row left over.
    void expectClosingMatchesRows()
    {
        const auto counts = closingCounts(m_model->lastLog());
        ASSERT_TRUE(counts.has_value()) << m_model->lastLog().toStdString();
        const Outcome rows = outcome();
        EXPECT_EQ(counts->first, rows.done) << m_model->lastLog().toStdString();
        EXPECT_EQ(counts->second, rows.failed) << m_model->lastLog().toStdString();
        EXPECT_EQ(rows.notConverted + rows.other, 0) << m_model->lastLog().toStdString();
    }

    QStringList statuses() const
    {
        QStringList found;
        for (const Item &row : m_model->items())
            found << m_model->rowStatus().value(row.id);
        return found;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<ConversionModel> m_model;
};

TEST_F(ModelHardship, AnEngineKilledMidRunEndsTheRunAndTheNextRunUsesAFreshChild)
{
    auto &model = *m_model;
    runTask(model.add(rowsOfALongRun()));
    ASSERT_EQ(model.items().size(), 6) << model.status().toStdString();
    model.setFormat(OutputFormat::quicktime);
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();

    // Killed while a row writes its hidden output.
    const auto hidden = [&](const QString &pattern) {
        return QDir(destination())
            .entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // An output under way stands in a private folder of its own, beside that folder's lock file.
    const auto writing = [&] {
        for (const QString &folder : hidden(QStringLiteral(".orvane-work-*"))) {
            if (!QDir(destination() + u'/' + folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
                return true;
        }
        return false;
    };
    auto run = model.convert();
    ASSERT_TRUE(waitFor(writing));
    EXPECT_GT(killEngine(), 0);
    ASSERT_TRUE(waitForRunEnd(model));
    EXPECT_FALSE(statuses().contains(QStringLiteral("converting"))) << statuses().join(',').toStdString();
    EXPECT_TRUE(model.lastLog().startsWith(QStringLiteral("Stopped: The engine stopped unexpectedly. ")))
        << model.lastLog().toStdString();
    // No half-written output is left under its real name, and the check of the names that follows the
    // run, on a fresh engine, takes the hidden one and its lock file away without a new run.
    // The run's log stays, with what it said before the engine was killed.
    QStringList left = QDir(destination()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    EXPECT_TRUE(left.first().startsWith(QStringLiteral("Orvane_Log_"))) << left.first().toStdString();
    EXPECT_TRUE(waitFor([&] { return hidden(QStringLiteral(".orvane-*")).isEmpty(); }))
        << hidden(QStringLiteral(".orvane-*")).join(", ").toStdString();

    // Once the names have been checked on a fresh child, the batch can go again as it is.
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    ASSERT_TRUE(convertAndWait(model));
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 6 written to Show Out."))
        << model.status().toStdString();
    EXPECT_EQ(statuses(), QStringList(6, QStringLiteral("done")));

    // A child that died while idle, before the window noticed (nothing runs the event loop from its end
    // until the run has begun), is replaced by the run as well: killed before Convert, or stopped, given
    // the run, and killed before it read it.
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "killed with the run in its pipe" : "killed before Convert");
        const QList<pid_t> children = childProcesses();
        ASSERT_EQ(children.size(), 1);
        const pid_t child = children.first();
        if (readFirst) {
            ::kill(child, SIGSTOP);
            ASSERT_TRUE(waitUntilStopped(child));
        } else {
            ::kill(child, SIGKILL);
            ASSERT_TRUE(waitUntilEnded(child));
        }
        auto next = model.convert();
        if (readFirst) {
            ::kill(child, SIGKILL);
            ASSERT_TRUE(waitUntilEnded(child));
        }
        ASSERT_TRUE(waitForRunEnd(model));
        EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 6 written to Show Out."))
            << model.status().toStdString();
        EXPECT_EQ(statuses(), QStringList(6, QStringLiteral("done")));
    }
}

// However often the engine dies, in a run, in the check of the names that follows it or while idle, the
// window starts a fresh one by itself: the run's closing line stays, Convert comes back and what the dead
// run left in the destination is taken away, without anything asked of the user.
TEST_F(ModelHardship, EnginesKilledOneAfterAnotherAreReplacedWithoutBeingAsked)
{
    auto &model = *m_model;
    QStringList rows;
    for (int i = 1; i <= 3; ++i)
        rows << copyOf(QStringLiteral("BUG_ANIM.mov"), QStringLiteral("LONG_%1.mov").arg(i));
    runTask(model.add(rows));
    ASSERT_EQ(model.items().size(), 3) << model.status().toStdString();
    ASSERT_EQ(model.format(), OutputFormat::kahunaSWS);
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();

    const auto leftovers = [&] {
        return QDir(destination())
            .entryList({QStringLiteral(".orvane-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    QList<pid_t> killed;
    // Kills the first engine child that is not one killed before, as soon as it shows.
    const auto killTheNextOne = [&] {
        pid_t fresh = 0;
        const bool appeared = QTest::qWaitFor(
            [&] {
                for (const pid_t pid : childProcesses()) {
                    if (!killed.contains(pid)) {
                        fresh = pid;
                        return true;
                    }
                }
                return false;
            },
            TestWait::hangMs);
        if (appeared) {
            ::kill(fresh, SIGKILL);
            killed << fresh;
        }
        return appeared;
    };
    const auto recovered = [&] {
        return waitFor([&] {
            const QList<pid_t> children = childProcesses();
            const bool freshEngine = std::any_of(
                children.cbegin(), children.cend(), [&](pid_t pid) { return !killed.contains(pid); });
            return freshEngine && !model.converting() && !model.problem() && model.canConvert()
                   && leftovers().isEmpty();
        });
    };

    auto run = model.convert();
    const QString second = model.items().at(1).id;
    // The first row is written in full first, which takes a while on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.rowStatus().value(second) == QLatin1String("converting") && !leftovers().isEmpty();
        },
        TestWait::hangMs));
    ASSERT_TRUE(killTheNextOne());
    // The engine that checks the names after the run, and the one after it.
    ASSERT_TRUE(killTheNextOne());
    ASSERT_TRUE(killTheNextOne());
    ASSERT_TRUE(recovered()) << model.status().toStdString() << " / " << leftovers().join(", ").toStdString();
    const QString closing = model.lastLog();
    EXPECT_EQ(closing,
              QStringLiteral("Stopped: The engine stopped unexpectedly. 1 written, 2 not converted."));
    EXPECT_EQ(model.status(), closing);
    // The rows say what the closing line says: the first written, the other two not, none still under way.
    const auto expectRowsMatchClosing = [&] {
        const Outcome rowsLeft = outcome();
        EXPECT_EQ(rowsLeft.done, 1) << statuses().join(u',').toStdString();
        EXPECT_EQ(rowsLeft.failed + rowsLeft.notConverted, 2) << statuses().join(u',').toStdString();
        EXPECT_EQ(rowsLeft.other, 0) << statuses().join(u',').toStdString();
    };
    expectRowsMatchClosing();

    // An engine that dies while nothing is asked of it is replaced as well.
    settleEvents(300);
    ASSERT_TRUE(killTheNextOne());
    ASSERT_TRUE(recovered()) << model.status().toStdString();
    EXPECT_EQ(model.status(), closing);
    expectRowsMatchClosing();

    ASSERT_TRUE(convertAndWait(model));
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 3 written to Show Out."))
        << model.status().toStdString();
}

TEST_F(ModelHardship, AnEngineKilledMidScanLeavesAClearProblemAndTheNextAddWorks)
{
    auto &model = *m_model;
    // Start a child first, so that it can be killed while the scan is on its way.
    runTask(model.add(QStringList {media("STING0001.tga")}));
    ASSERT_EQ(model.items().size(), 1);
    const QList<pid_t> children = childProcesses();
    ASSERT_FALSE(children.isEmpty());
    auto add = model.add(QStringList {media("WIPE_A0001.tga"), media("BUG_ANIM.mov")});
    for (const pid_t pid : children)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !model.scanning(); }));
    // Either the scan got through before the kill or it failed with a problem that says so.
    if (model.items().size() == 1) {
        ASSERT_TRUE(model.problem().has_value());
        EXPECT_EQ(model.status(), model.oneLine(*model.problem()));
    }
    runTask(model.add(QStringList {media("BUG_ANIM.mov")}));
    EXPECT_EQ(model.problem(), std::nullopt) << model.status().toStdString();
    EXPECT_TRUE(model.row(media("BUG_ANIM.mov")).has_value());
}

TEST_F(ModelHardship, ASourceDeletedOrDamagedFailsAloneAndTheRestConverts)
{
    auto &model = *m_model;
    const QString gone = copyOf(QStringLiteral("BUG_ANIM.mov"), QStringLiteral("GONE.mov"));
    const QString cut = copyOf(QStringLiteral("BUG_ANIM.mov"), QStringLiteral("CUT.mov"));
    const QString still = copyOf(QStringLiteral("STING0001.tga"), QStringLiteral("EMPTY0001.tga"));
    runTask(model.add(QStringList {media("BUG_ANIM.mov"), gone, cut, still, media("WIPE_A0001.tga")}));
    ASSERT_EQ(model.items().size(), 5) << model.status().toStdString();

    QFile::remove(gone);
    QFile::resize(cut, QFileInfo(cut).size() / 3);
    QFile::resize(still, 0);
    model.setFormat(OutputFormat::quicktime);
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    runTask(model.convert());
    EXPECT_FALSE(model.converting());
    EXPECT_EQ(statuses(), (QStringList {"done", "error", "error", "error", "done"}));
    EXPECT_EQ(model.lastLog(), QStringLiteral("2 written, 3 failed."));
    EXPECT_EQ(model.status(), model.lastLog());
    EXPECT_EQ(model.written().size(), 2);
    for (const auto &output : model.written())
        EXPECT_TRUE(QFileInfo::exists(output.path)) << output.path.toStdString();
}

TEST_F(ModelHardship, DamagedFilesAmongGoodOnesAreNamedWithoutBlockingTheBatch)
{
    auto &model = *m_model;
    const QString cut = copyOf(QStringLiteral("BUG_ANIM.mov"), QStringLiteral("CUT.mov"));
    QFile::resize(cut, 4096);
    const QString empty = copyOf(QStringLiteral("STING0001.tga"), QStringLiteral("EMPTY.tga"));
    QFile::resize(empty, 0);
    const QString junk = m_folder.path() + QStringLiteral("/src/JUNK.bin");
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }

    runTask(model.add(QStringList {cut, media("BUG_ANIM.mov"), empty, junk}));
    ASSERT_EQ(model.items().size(), 1) << model.status().toStdString();
    const QString status = model.status();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Not added: 3 files (CUT.mov: CUT.mov ")))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral("; and 2 more)."))) << status.toStdString();
    EXPECT_FALSE(model.problem().has_value());
    EXPECT_FALSE(model.blocked());
    model.setFormat(OutputFormat::quicktime);
    runTask(model.validate());
    EXPECT_TRUE(model.canConvert()) << model.status().toStdString();
    EXPECT_EQ(model.status(), status); // the note stays while the list stays

    // One file alone is named with its reason; the next add that skips nothing takes the note away.
    runTask(model.add(QStringList {junk}));
    EXPECT_EQ(model.status(),
              QStringLiteral("Not added: JUNK.bin (JUNK.bin is not a clip, still, TGA, SWS or EIF file)."));
    EXPECT_EQ(model.items().size(), 1);
    runTask(model.add(QStringList {media("STING0001.tga")}));
    EXPECT_EQ(model.items().size(), 2);
    EXPECT_EQ(model.status(), QStringLiteral("Ready.")) << model.status().toStdString();

    // A change of the list takes it away too.
    runTask(model.add(QStringList {junk}));
    EXPECT_NE(model.lastLog(), QString());
    model.setSelection({media("STING0001.tga")});
    model.removeSelected();
    EXPECT_EQ(model.lastLog(), QString());
    EXPECT_EQ(model.status(), QStringLiteral("Ready.")) << model.status().toStdString();
}

TEST_F(ModelHardship, ADestinationRemovedDuringARunFailsTheRestAndBetweenRunsIsMadeAgain)
{
    auto &model = *m_model;
    runTask(model.add(rowsOfALongRun() << media("STING0001.tga")));
    model.setFormat(OutputFormat::quicktime);
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    auto run = model.convert();
    ASSERT_TRUE(waitFor([&] { return model.rowStatus().values().contains(QStringLiteral("converting")); }));
    // Gone at once, as a move to the Trash does: removing file by file while the engine writes could
    // leave the folder standing with a new file in it, and the rest of the run would go on in it.
    const QString gone = destination() + QStringLiteral(".gone");
    ASSERT_TRUE(QDir().rename(destination(), gone));
    QDir(gone).removeRecursively();
    ASSERT_TRUE(waitFor([&] { return !model.converting(); }));
    // Whatever was written before the folder went is gone with it; nothing claims otherwise.
    EXPECT_FALSE(model.lastLog().startsWith(QStringLiteral("Done"))) << model.lastLog().toStdString();
    expectClosingMatchesRows();
    EXPECT_EQ(model.problem(), std::nullopt) << model.status().toStdString();
    EXPECT_FALSE(statuses().contains(QStringLiteral("converting")));
    for (const Item &row : model.items()) {
        if (model.rowStatus().value(row.id) == QLatin1String("error")) {
            EXPECT_FALSE(model.rowError().value(row.id).isEmpty());
        }
    }

    QDir(destination()).removeRecursively();
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    runTask(model.convert());
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 7 written to Show Out."))
        << model.status().toStdString();
    for (const auto &output : model.written())
        EXPECT_TRUE(QFileInfo::exists(output.path)) << output.path.toStdString();
}

TEST_F(ModelHardship, TwoWindowsConvertingIntoOneFolderAtOnceLoseNothing)
{
    auto other = makeModel();
    other->setDestination(destination());
    auto &first = *m_model;
    runTask(first.add(QStringList {media("BUG_ANIM.mov")}));
    runTask(other->add(QStringList {media("WIPE_A0001.tga")}));
    first.setField(first.items().first().id, QStringLiteral("1"));
    other->setField(other->items().first().id, QStringLiteral("2"));
    runTask(first.validate());
    runTask(other->validate());
    ASSERT_TRUE(first.canConvert()) << first.status().toStdString();
    ASSERT_TRUE(other->canConvert()) << other->status().toStdString();
    auto a = first.convert();
    auto b = other->convert();
    ASSERT_TRUE(waitForRunEnd(first));
    ASSERT_TRUE(waitForRunEnd(*other));
    EXPECT_EQ(first.lastLog(), QStringLiteral("Done. 1 written to Show Out."));
    EXPECT_EQ(other->lastLog(), QStringLiteral("Done. 1 written to Show Out."));
    EXPECT_TRUE(QFileInfo::exists(destination() + QStringLiteral("/1.SWS")));
    EXPECT_TRUE(QFileInfo::exists(destination() + QStringLiteral("/2.SWS")));
}

TEST_F(ModelHardship, StopPressedRepeatedlyEndsTheRunOnceWithItsOwnReply)
{
    auto &model = *m_model;
    runTask(model.add(rowsOfALongRun()));
    model.setFormat(OutputFormat::quicktime);
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert());
    auto run = model.convert();
    ASSERT_TRUE(waitFor([&] { return model.rowStatus().values().contains(QStringLiteral("converting")); }));
    for (int i = 0; i < 10; ++i)
        model.stop();
    ASSERT_TRUE(waitFor([&] { return !model.converting(); }));
    EXPECT_TRUE(model.lastLog().startsWith(QStringLiteral("Stopped."))) << model.lastLog().toStdString();
    EXPECT_FALSE(statuses().contains(QStringLiteral("converting"))) << statuses().join(',').toStdString();
    for (int i = 0; i < 5; ++i)
        model.stop();
    settleEvents(300);
    EXPECT_TRUE(model.lastLog().startsWith(QStringLiteral("Stopped."))) << model.lastLog().toStdString();
    EXPECT_EQ(model.problem(), std::nullopt);
    runTask(model.convert());
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 6 written to Show Out."))
        << model.status().toStdString();
}

// A run whose engine is killed, by SIGTERM or SIGKILL, is never shown as fine and can be tried again at
// once. Its closing line names the failure and what was written, and stays whatever checks of the names
// follow (one of them on a fresh engine); the rows it never reached read "Not converted" with the failure as
// the reason, never "Queued"; nothing blocks, so every round is a retry of the round before with the list as
// it stands, and a last retry converts every row.
TEST_F(ModelHardship, AnEngineKilledMidRunIsNeverShownAsFine)
{
    auto &model = *m_model;
    QStringList rows {media("BUG_ANIM.mov")};
    for (int i = 1; i <= 2; ++i)
        rows << copyOf(QStringLiteral("BUG_ANIM.mov"), QStringLiteral("CLIP_%1.mov").arg(i));
    runTask(model.add(rows));
    ASSERT_EQ(model.items().size(), 3) << model.status().toStdString();
    runTask(model.validate());

    const QString stopped = QStringLiteral("The engine stopped unexpectedly.");
    static const QRegularExpression closingLine(QStringLiteral(
        "^Stopped: The engine stopped unexpectedly\\. (\\d+) written, (\\d+) not converted\\.$"));
    int cutShort = 0;
    for (int round = 0; round < 10; ++round) {
        const int signal = round % 2 == 0 ? SIGTERM : SIGKILL;
        SCOPED_TRACE(QStringLiteral("round %1, signal %2").arg(round).arg(signal).toStdString());
        ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
        auto run = model.convert();
        // The new run says nothing of the last one's failure.
        EXPECT_FALSE(model.status().startsWith(QStringLiteral("Stopped: "))) << model.status().toStdString();
        ASSERT_TRUE(
            waitFor([&] { return model.rowStatus().values().contains(QStringLiteral("converting")); }));
        // The window's folder watcher sees the run's outputs appear and has the names checked during the
        // run: such a check is under way on the engine when it is killed, and fails with it. (The engine
        // is held still meanwhile, so that it cannot answer the check first.)
        EXPECT_GT(killEngine(SIGSTOP), 0);
        model.revalidate();
        settleEvents(50);
        EXPECT_GT(killEngine(signal), 0);
        killEngine(SIGCONT);
        ASSERT_TRUE(waitForRunEnd(model));
        if (!model.lastLog().startsWith(QStringLiteral("Stopped: ")))
            continue; // the run ended before the signal arrived: nothing was cut short
        ++cutShort;
        const QString closing = model.lastLog();
        const auto counts = closingLine.match(closing);
        ASSERT_TRUE(counts.hasMatch()) << closing.toStdString();
        // The counts are what the rows show; none reads as still converting or waiting.
        const Outcome rowsLeft = outcome();
        EXPECT_EQ(counts.captured(1).toInt(), rowsLeft.done) << statuses().join(u',').toStdString();
        EXPECT_EQ(counts.captured(2).toInt(), rowsLeft.failed + rowsLeft.notConverted);
        EXPECT_EQ(rowsLeft.other, 0) << statuses().join(u',').toStdString();
        EXPECT_LT(rowsLeft.done, 3);
        for (const Item &row : model.items()) {
            if (model.notConverted().contains(row.id)) {
                EXPECT_EQ(model.notConverted().value(row.id), stopped);
            }
        }

        // Whatever checks follow the run, one of them on a fresh engine, the closing line stays and the
        // batch can go again as it is.
        settleEvents(300);
        runTask(model.validate());
        settleEvents(150);
        EXPECT_EQ(model.problem(), std::nullopt) << model.status().toStdString();
        EXPECT_EQ(model.lastLog(), closing);
        EXPECT_EQ(model.status(), closing);
        EXPECT_FALSE(model.blocked());
        EXPECT_TRUE(model.canConvert());
    }
    EXPECT_GT(cutShort, 0) << "no run was still going when its engine was killed";

    // Trying again at once converts every row.
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    ASSERT_TRUE(convertAndWait(model));
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 3 written to Show Out."))
        << model.status().toStdString();
    EXPECT_EQ(statuses(), QStringList(3, QStringLiteral("done")));
    EXPECT_TRUE(model.notConverted().isEmpty());
}

// A destination that fills up during a run: the rows that fit are written whole, the rest fail with a
// reason, the closing message counts exactly those, and nothing half-written is left under a real name.
TEST_F(ModelHardship, ADestinationThatFillsUpMidRunIsReportedAsWritten)
{
    auto &model = *m_model;
    QStringList rows;
    // Stills with letters, not numbers, so that they are four stills and not one sequence.
    for (const char *name : {"CARD_A.tga", "CARD_B.tga", "CARD_C.tga", "CARD_D.tga"})
        rows << copyOf(QStringLiteral("STING0001.tga"), QString::fromLatin1(name));
    runTask(model.add(rows));
    ASSERT_EQ(model.items().size(), 4) << model.status().toStdString();
    model.setFormat(OutputFormat::quicktime);

    // One output's size, measured in an ordinary folder.
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    runTask(model.convert());
    ASSERT_EQ(model.written().size(), 4) << model.status().toStdString();
    const qint64 oneOutput = QFileInfo(model.written().cbegin()->path).size();
    ASSERT_GT(oneOutput, 0);

    // A small file system of its own: room for one output and a half.
    const QString small = m_folder.path() + QStringLiteral("/small");
    QDir().mkpath(small);
    // And a page for the run's log, which is made first.
    const qint64 room = ((oneOutput * 3 / 2) / 4096 + 2) * 4096;
    const SmallDrive drive(small, room);
    if (!drive.skipReason().isEmpty())
        GTEST_SKIP() << drive.skipReason().toStdString();

    model.setDestination(small);
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    runTask(model.convert());
    EXPECT_FALSE(model.converting());
    expectClosingMatchesRows();
    const Outcome rowsLeft = outcome();
    EXPECT_GE(rowsLeft.done, 1) << model.lastLog().toStdString();
    EXPECT_GE(rowsLeft.failed, 1) << model.lastLog().toStdString();
    for (const Item &row : model.items()) {
        if (model.rowError().contains(row.id))
            EXPECT_FALSE(model.rowError().value(row.id).isEmpty());
    }
    // What is said to be written is there whole; nothing else is listed under a real name.
    QStringList written;
    for (const auto &output : model.written()) {
        EXPECT_EQ(QFileInfo(output.path).size(), oneOutput) << output.path.toStdString();
        written << QFileInfo(output.path).fileName();
    }
    QStringList listed = QDir(small).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    listed.removeIf([](const QString &name) { return name.startsWith(QStringLiteral("Orvane_Log_")); });
    written.sort();
    listed.sort();
    EXPECT_EQ(listed, written);

    // Nothing blocks the user: the same list goes again at once to a folder with room, and converts whole.
    model.setDestination(destination());
    runTask(model.validate());
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    runTask(model.convert());
    expectClosingMatchesRows();
    EXPECT_EQ(outcome().done, 4) << model.lastLog().toStdString();
}

} // namespace
