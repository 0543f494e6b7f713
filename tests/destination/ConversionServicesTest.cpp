#include "Orvane/batch/model/ConversionServices.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/Updater.h"
#include "Orvane/batch/model/BatchStartup.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/model/ItemTableModel.h"
#include "Orvane/batch/model/MultiFileDragClaim.h"
#include "Orvane/platform/SettingsStore.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// One batch window without widgets: its model on a scripted engine (see fake_batch_engine.py for what
// the engine folder's name picks), its services and its start-up, over a temporary settings file.
class Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        dest = m_dir.filePath(QStringLiteral("dest"));
        sources = m_dir.filePath(QStringLiteral("sources"));
        ASSERT_TRUE(QDir().mkpath(dest));
        ASSERT_TRUE(QDir().mkpath(sources + QStringLiteral("/A")));
        ASSERT_TRUE(QDir().mkpath(sources + QStringLiteral("/B")));
        settings = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("settings.ini")));
        settings->setDestinationBookmark(SettingsStore::bookmarkData(dest));
        qputenv("ORVANE_FAKE_LOG", m_dir.filePath(QStringLiteral("requests.log")).toUtf8());
        start(QStringLiteral("est-1000"));
    }
    void TearDown() override
    {
        startup.reset();
        services.reset();
        model.reset();
        qunsetenv("ORVANE_FAKE_LOG");
        qunsetenv("ORVANE_FAKE_STEPS");
        qunsetenv("ORVANE_FAKE_HOLD");
    }

    void start(const QString &engineMode)
    {
        startup.reset();
        services.reset();
        model.reset();
        model = std::make_unique<ConversionModel>(*settings, [engineMode] {
            return Layout {QStringLiteral("/usr/bin/python3"),
                           QStringLiteral(ORVANE_FAKE_BATCH_ENGINE),
                           QStringLiteral("/nonexistent/") + engineMode,
                           QStringLiteral("/nonexistent/bin")};
        });
        services = std::make_unique<ConversionServices>(
            *model, inbox, [this](const QString &id) { opened.append(id); });
        startup = std::make_unique<BatchStartup>(*model, *services, updater, support);
    }

    // Adds sources and waits for their rows.
    void add(const QStringList &names)
    {
        QStringList paths;
        for (const QString &name : names) {
            paths.append(sources + QLatin1Char('/') + name);
            ASSERT_TRUE(touch(paths.last()));
        }
        QCoro::waitFor(model->add(paths));
        ASSERT_EQ(model->items().size(), names.size());
    }

    void convert()
    {
        QCoro::waitFor(model->convert());
        ASSERT_FALSE(model->converting());
    }

    // The engine requests sent so far, by command name.
    int sent(const QString &cmd) const
    {
        QFile log(m_dir.filePath(QStringLiteral("requests.log")));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')).count(cmd);
    }

    // The requests of this command sent since the last "convert".
    int sentSinceConvert(const QString &cmd) const
    {
        QFile log(m_dir.filePath(QStringLiteral("requests.log")));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        const QStringList sent = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
        return int(sent.mid(sent.lastIndexOf(QStringLiteral("convert")) + 1).count(cmd));
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QString dest;
    QString sources;
    std::unique_ptr<SettingsStore> settings;
    PlayerInbox inbox;
    Updater updater;
    Support support;
    QStringList opened;
    std::unique_ptr<ConversionModel> model;
    std::unique_ptr<ConversionServices> services;
    std::unique_ptr<BatchStartup> startup;

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Window, StartUpRestoresAndWatchesTheDestinationAndProbesTheStandards)
{
    EXPECT_EQ(model->destination(), DestinationFolder::defaultDestination().toLocalFile());
    startup->windowShown();
    EXPECT_EQ(model->destination(), dest);
    EXPECT_EQ(services->destination().watcher().watching(), QUrl::fromLocalFile(dest));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->standards().isEmpty(); }, TestWait::hangMs));
    EXPECT_EQ(model->standards(), (QStringList {QStringLiteral("1080i50"), QStringLiteral("720p50")}));
    EXPECT_TRUE(services->clickMonitor().installed());
    EXPECT_TRUE(startup->automaticCheckWaiting());

    startup->windowHidden();
    EXPECT_FALSE(services->clickMonitor().installed());
    EXPECT_FALSE(startup->automaticCheckWaiting()) << "a waiting automatic check runs at once";
}

TEST_F(Window, OutputsDeletedBehindTheWindowsBackAreForgotten)
{
    startup->windowShown();
    add({QStringLiteral("A/a.mov"), QStringLiteral("A/b.mov")});
    convert();
    const auto written = model->written();
    ASSERT_EQ(written.size(), 2);
    const QString gone = model->items().at(0).id;
    const QString kept = model->items().at(1).id;
    model->setPicked({gone, kept});
    ASSERT_EQ(model->rowStatus().value(gone), QStringLiteral("done"));

    ASSERT_TRUE(QFile::remove(written.value(gone).path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->written().contains(gone); }, TestWait::hangMs));
    EXPECT_TRUE(model->written().contains(kept));
    EXPECT_EQ(model->picked(), QSet<QString> {kept});
    EXPECT_FALSE(model->rowStatus().contains(gone)) << "a \"done\" status goes with its output";
    EXPECT_EQ(model->rowStatus().value(kept), QStringLiteral("done"));
}

TEST_F(Window, BecomingActiveFindsWhatTheWatcherMissedAndWatchesAgain)
{
    startup->windowShown();
    add({QStringLiteral("A/a.mov")});
    convert();
    ASSERT_EQ(model->written().size(), 1);
    services->destination().watcher().stop(); // as if the folder had gone unwatched
    ASSERT_TRUE(QFile::remove(model->written().cbegin()->path));
    QTest::qWait(100);
    ASSERT_EQ(model->written().size(), 1);

    services->applicationBecameActive();
    EXPECT_TRUE(model->written().isEmpty());
    EXPECT_TRUE(services->destination().watcher().active());
}

TEST_F(Window, ADestinationCreatedAfterStartUpIsWatchedAfterTheRun)
{
    const QString later = dest + QStringLiteral("/later");
    settings->setDestinationBookmark(SettingsStore::bookmarkData(later));
    startup->windowShown();
    EXPECT_FALSE(services->destination().watcher().active());
    add({QStringLiteral("A/a.mov")});
    convert(); // the engine makes the folder
    ASSERT_EQ(model->written().size(), 1);
    EXPECT_TRUE(services->destination().watcher().active());
    ASSERT_TRUE(QFile::remove(model->written().cbegin()->path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->written().isEmpty(); }, TestWait::hangMs));
}

// A run whose outputs land one by one in the watched destination costs the window what its events cost:
// whatever the number of rows, the names are checked once, as the run ends, and each output is looked
// for a bounded number of times. An output removed during the run leaves its row at once; what the user
// changed in the destination meanwhile shows once the run ends, and every row then tells the truth.
TEST_F(Window, ARunIntoTheWatchedDestinationChecksTheNamesOnceAsItEnds)
{
    for (const int count : {4, 40}) {
        SCOPED_TRACE(count);
        const QString steps = path(QStringLiteral("steps-%1").arg(count));
        ASSERT_TRUE(QDir().mkpath(steps));
        ASSERT_TRUE(QDir(dest).removeRecursively() && QDir().mkpath(dest));
        qputenv("ORVANE_FAKE_STEPS", steps.toUtf8());
        start(QStringLiteral("est-1000"));
        startup->windowShown();
        ItemTableModel table(model.get());
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("A/clip%1-%2.mov").arg(count).arg(i);
        add(names);
        const QList<Item> rows = model->items();
        const auto output
            = [&](int row) { return dest + u'/' + model->raw(rows.at(row)) + QStringLiteral(".out"); };
        ASSERT_FALSE(model->raw(rows.at(0)).isEmpty());
        // A name the run replaces, and a file of the user's.
        ASSERT_TRUE(touch(output(1)));
        ASSERT_TRUE(touch(dest + QStringLiteral("/keep.txt")));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model->issues().value(rows.at(1).id) == QStringLiteral("exists"); },
                            TestWait::hangMs));

        const qint64 lookedFor = services->outputsLookedFor();
        auto run = model->convert();
        for (int row = 0; row < count; ++row) {
            if (row > 0) { // the engine lands the next output
                ASSERT_TRUE(touch(steps + u'/' + QString::number(row + 1)));
            }
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return model->rowStatus().value(rows.at(row).id) == QStringLiteral("done"); },
                TestWait::hangMs));
            // What the watcher read of this output is delivered before the next one lands.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            if (row != count / 2)
                continue;
            ASSERT_TRUE(QFile::remove(output(0)));
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !model->written().contains(rows.at(0).id); }, TestWait::hangMs))
                << "a removed output leaves its row during the run";
            EXPECT_FALSE(model->rowStatus().contains(rows.at(0).id));
            EXPECT_EQ(table.cellOf(0, ItemTableModel::savesAsColumn), ItemTableModel::Cell::prediction);
            ASSERT_TRUE(model->converting());
            // The user's own file where the output stood, one more of theirs, and one of theirs gone.
            ASSERT_TRUE(touch(output(0)));
            ASSERT_TRUE(touch(dest + QStringLiteral("/added.txt")));
            ASSERT_TRUE(QFile::remove(dest + QStringLiteral("/keep.txt")));
        }
        QCoro::waitFor(std::move(run));
        ASSERT_FALSE(model->converting());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return model->issues().value(rows.at(0).id) == QStringLiteral("exists"); },
                            TestWait::hangMs))
            << "the user's file at the first row's name is already there";
        QTest::qWait(100); // room for a check too many

        EXPECT_EQ(sentSinceConvert(QStringLiteral("validate")), 1);
        EXPECT_LE(services->outputsLookedFor() - lookedFor, 2 * count);
        EXPECT_EQ(table.cellOf(0, ItemTableModel::statusColumn), ItemTableModel::Cell::issue);
        EXPECT_EQ(table.index(0, ItemTableModel::statusColumn).data().toString(),
                  QStringLiteral("already there"));
        EXPECT_FALSE(model->written().contains(rows.at(0).id));
        for (int row = 1; row < count; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(model->written().value(rows.at(row).id).path, output(row));
            EXPECT_EQ(table.cellOf(row, ItemTableModel::savesAsColumn), ItemTableModel::Cell::chip);
            EXPECT_EQ(table.cellOf(row, ItemTableModel::statusColumn), ItemTableModel::Cell::done);
            EXPECT_EQ(model->issues().value(rows.at(row).id), QStringLiteral("exists"));
        }
        // Every row's name and the user's added file; the user's removed one is gone.
        EXPECT_EQ(services->contentsSummary(), QStringLiteral("%1 items").arg(count + 1));
    }
}

// Outside a run, a change in the watched destination is acted on at once (outputs pruned, the listing
// refreshed, the names checked); what the watcher reports while that check is under way and for a moment
// after is gathered and acted on together, once. A copy of many files thus costs one check per gathering,
// not one per file, and the rows still end right: a name that comes turns its row's "already there" on,
// one that goes turns it off, and a single change after a quiet moment shows at once.
TEST_F(Window, OutsideARunTheWatchersReportsAreGatheredIntoOneCheckEach)
{
    const QString steps = path(QStringLiteral("steps"));
    const QString hold = path(QStringLiteral("hold"));
    ASSERT_TRUE(QDir().mkpath(steps));
    qputenv("ORVANE_FAKE_STEPS", steps.toUtf8());
    qputenv("ORVANE_FAKE_HOLD", hold.toUtf8());
    start(QStringLiteral("est-1000"));
    startup->windowShown();
    const int count = 8;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("A/copied-%1.mov").arg(i);
    add(names);
    const QList<Item> rows = model->items();
    const auto output
        = [&](int row) { return dest + u'/' + model->raw(rows.at(row)) + QStringLiteral(".out"); };
    // Every check asked for so far has been read by the engine once this one is answered.
    QCoro::waitFor(model->validate());
    ASSERT_FALSE(services->gatheringChanges());
    const int before = sent(QStringLiteral("validate"));
    const auto checks = [&] { return sent(QStringLiteral("validate")) - before; };
    const auto delivered = [] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    };
    QSignalSpy actions(services.get(), &ConversionServices::destinationContentsChanged);

    // The engine holds its checks of the names while the copy goes on.
    ASSERT_TRUE(touch(hold));
    ASSERT_TRUE(touch(output(0)));
    delivered();
    EXPECT_EQ(actions.count(), 1) << "the first change is acted on at once";
    EXPECT_TRUE(services->gatheringChanges());
    for (int row = 1; row < count; ++row) {
        ASSERT_TRUE(touch(output(row)));
        delivered();
    }
    ASSERT_TRUE(touch(dest + QStringLiteral("/notes.txt")));
    delivered();
    EXPECT_EQ(actions.count(), 1) << "the rest of the copy is gathered";
    ASSERT_TRUE(QFile::remove(hold));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services->gatheringChanges(); }, TestWait::hangMs));
    EXPECT_EQ(actions.count(), 2) << "what was gathered is acted on once";
    EXPECT_EQ(checks(), actions.count()) << "one check of the names per gathering";
    for (int row = 0; row < count; ++row)
        EXPECT_EQ(model->issues().value(rows.at(row).id), QStringLiteral("exists")) << row;
    EXPECT_EQ(services->contentsSummary(), QStringLiteral("%1 items").arg(count + 1));

    // A quiet moment later, a single change shows at once.
    ASSERT_TRUE(QFile::remove(output(2)));
    delivered();
    EXPECT_EQ(actions.count(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services->gatheringChanges(); }, TestWait::hangMs));
    EXPECT_EQ(checks(), actions.count());
    EXPECT_FALSE(model->issues().contains(rows.at(2).id)) << "a name gone from the destination is free again";
    EXPECT_EQ(model->issues().value(rows.at(3).id), QStringLiteral("exists"));
}

TEST_F(Window, ClearingMovesTheListedEntriesAndForgetsTheirOutputs)
{
    startup->windowShown();
    add({QStringLiteral("A/a.mov"), QStringLiteral("A/b.mov")});
    convert();
    ASSERT_TRUE(touch(dest + QStringLiteral("/.hidden")));
    EXPECT_EQ(services->contentsSummary(), QStringLiteral("2 items"));
    EXPECT_TRUE(services->canClearDestination());
    EXPECT_TRUE(model->batchCommands().canClearDestination);

    services->requestClear();
    EXPECT_TRUE(model->askingToClear());
    EXPECT_EQ(services->clearTitle(), QStringLiteral("Move 2 items to the Trash?"));
    ASSERT_TRUE(touch(dest + QStringLiteral("/third.mov")));
    QCoro::waitFor(services->clearDestination());
    EXPECT_EQ(model->lastLog(), QStringLiteral("Moved 3 items to the Trash."))
        << "counts what was listed at confirmation";
    EXPECT_TRUE(model->written().isEmpty());
    EXPECT_EQ(services->contentsSummary(), QStringLiteral("Empty"));
    EXPECT_TRUE(QFile::exists(dest + QStringLiteral("/.hidden")));
    EXPECT_FALSE(services->canClearDestination());
}

TEST_F(Window, TheHomeFolderIsNeverCleared)
{
    startup->windowShown();
    model->setDestination(QDir::homePath());
    EXPECT_EQ(services->destination().path(), QDir::homePath());
    ASSERT_TRUE(touch(QDir::home().filePath(QStringLiteral("keep.mov"))));
    EXPECT_FALSE(services->canClearDestination());
    EXPECT_FALSE(model->batchCommands().canClearDestination);
    services->requestClear(); // reached all the same
    EXPECT_FALSE(model->askingToClear());
    ASSERT_TRUE(model->problem().has_value());
    EXPECT_TRUE(model->problem()->startsWith(QStringLiteral("Could not clear the destination: ")));
    EXPECT_TRUE(QFile::exists(QDir::home().filePath(QStringLiteral("keep.mov"))));
    QFile::remove(QDir::home().filePath(QStringLiteral("keep.mov")));
}

TEST_F(Window, WritingBesideTheSources)
{
    startup->windowShown();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->standards().isEmpty(); }, TestWait::hangMs));
    model->setWriteBeside(true);
    EXPECT_EQ(services->besideNote(), QStringLiteral("Add files and Orvane will write beside them"));
    EXPECT_FALSE(services->canChangeDestination());

    add({QStringLiteral("A/a.mov"), QStringLiteral("B/b.mov")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent(QStringLiteral("estimate")) == 2; }, TestWait::hangMs));
    EXPECT_EQ(model->effectiveDestination(), sources + QStringLiteral("/Orvane"));
    EXPECT_EQ(services->besideNote(), sources + QStringLiteral("/Orvane"));
    EXPECT_EQ(model->besideIssue(), std::nullopt);

    model->setIgnoreKey(!model->ignoreKey());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent(QStringLiteral("estimate")) == 4; }, TestWait::hangMs))
        << "\"Ignore key\" starts the check too";

    convert();
    EXPECT_TRUE(QFile::exists(sources + QStringLiteral("/Orvane/a.mov.out")));
    EXPECT_FALSE(model->writeBeside()) << "switched off after the run";
}

TEST_F(Window, ABatchTooLargeForTheDriveBlocksConvert)
{
    start(QStringLiteral("est-") + QString::number(std::numeric_limits<qint64>::max() / 4));
    startup->windowShown();
    add({QStringLiteral("A/a.mov")});
    model->setWriteBeside(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->besideIssue().has_value(); }, TestWait::hangMs));
    EXPECT_TRUE(model->besideIssue()->startsWith(QStringLiteral("Not enough room: A has ")));
    EXPECT_FALSE(model->canConvert());
    model->setWriteBeside(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->besideIssue().has_value(); }, TestWait::hangMs));
}

TEST_F(Window, HandsAWrittenOutputToThePlayer)
{
    startup->windowShown();
    add({QStringLiteral("A/a.mov"), QStringLiteral("A/b.mov")});
    const Item first = model->items().at(0);
    services->openInPlayer(first);
    EXPECT_TRUE(opened.isEmpty()) << "nothing written yet";
    EXPECT_FALSE(inbox.request().has_value());

    // Rows that keep their own numbers, so that swapping them below leaves what each wrote standing.
    model->setSequential(false);
    convert();
    services->openInPlayer(first);
    EXPECT_EQ(inbox.request(), model->written().value(first.id).url());
    EXPECT_EQ(opened, QStringList {QStringLiteral("player")});

    // Convert > Play Converted File with a picked chip.
    const Item second = model->items().at(1);
    model->setPicked({second.id});
    const BatchCommands commands = model->batchCommands();
    EXPECT_TRUE(commands.canPlaySelected);
    commands.playSelected();
    EXPECT_EQ(inbox.request(), model->written().value(second.id).url());
    EXPECT_EQ(opened.size(), 2);

    // With several rows selected: the selection's own first element, also when that is not the topmost
    // row (the rows are swapped when it is).
    const QSet<QString> both {first.id, second.id};
    const QString chosen = *both.cbegin();
    if (model->items().at(0).id == chosen) {
        model->setSelection({chosen == first.id ? second.id : first.id});
        model->moveSelection(-1);
    }
    model->setSelection(both);
    ASSERT_EQ(*model->selection().cbegin(), chosen);
    ASSERT_NE(model->items().at(0).id, chosen);
    const BatchCommands selected = model->batchCommands();
    EXPECT_TRUE(selected.canPlaySelected);
    selected.playSelected();
    EXPECT_EQ(inbox.request(), model->written().value(chosen).url());
    EXPECT_EQ(opened.size(), 3);
}

TEST_F(Window, AnUnclaimedClickDropsThePickedChips)
{
    startup->windowShown();
    add({QStringLiteral("A/a.mov")});
    const QString id = model->items().at(0).id;
    QObject target;
    const auto click = [&target] {
        QMouseEvent press(QEvent::MouseButtonPress,
                          QPointF(1, 1),
                          QPointF(1, 1),
                          Qt::LeftButton,
                          Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &press);
    };

    model->setPicked({id});
    MultiFileDragClaim::claim(); // a chip took this press
    click();
    QTest::qWait(20);
    EXPECT_EQ(model->picked(), QSet<QString> {id});

    QTest::qWait(150);
    click();
    EXPECT_EQ(model->picked(), QSet<QString> {id}) << "checked only after the click was delivered";
    QTest::qWait(20);
    EXPECT_TRUE(model->picked().isEmpty());

    startup->windowHidden();
    model->setPicked({id});
    click();
    QTest::qWait(20);
    EXPECT_EQ(model->picked(), QSet<QString> {id}) << "a hidden window watches no clicks";
}

TEST_F(Window, HelpSurfacesWaitForAShownWindow)
{
    QSignalSpy sheets(startup.get(), &BatchStartup::supportSheetRequested);
    support.setSheet(SupportKind::problem);
    EXPECT_EQ(sheets.count(), 0);
    startup->windowShown();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheets.count() == 1; }, TestWait::hangMs));
    const auto details = sheets.at(0).at(0).value<SupportDetails>();
    EXPECT_TRUE(details.text.contains(dest)) << details.text.toStdString();
}
