// Adding and removing rows through the engine's "scan": refusals, rows already listed, serialised adds,
// forgetting, and the command records built from the rows.
#include "BatchTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString a = QStringLiteral("/src/a.mov");
const QString b = QStringLiteral("/src/b.mov");
const QString refusedTail = QStringLiteral(" cannot share a batch with what is already loaded: reading from "
                                           "a desk and writing to one are separate jobs.");

// Validation is answered at once with no codes. Each scan k is waited for and then answered with
// the k-th reply, so the adds of a test take the replies in order.
QString script(const QStringList &replies)
{
    QString text = QStringLiteral("auto validate %1\n").arg(validationJson({}));
    for (int i = 0; i < replies.size(); ++i)
        text += QStringLiteral("wait scan %1\nreply scan %1 %2\n").arg(i + 1).arg(replies.at(i));
    return text;
}

TEST(ModelAddTest, RefusalsAlreadyListedRowsAndRepeatedIds)
{
    const QString desk1 = itemJson(QStringLiteral("/desk/1.SWS"), QStringLiteral("sws"));
    const QString desk2 = itemJson(QStringLiteral("/desk/2.SWS"), QStringLiteral("sws"));
    const QString desk3 = itemJson(QStringLiteral("/desk/3.SWS"), QStringLiteral("sws"));
    // The replies are taken by the adds below in order, one reply each.
    ModelFixture f(script({
        scanJson({desk1, itemJson(a)}, QStringLiteral("mixed_error")),
        scanJson({itemJson(a)}, QStringLiteral("mov_only")),
        scanJson({desk1, desk2}, QStringLiteral("mixed_error")),
        scanJson({desk1, desk2, desk3}, QStringLiteral("mixed_error")),
        scanJson({itemJson(a)}, QStringLiteral("mov_only")),
        scanJson({itemJson(a), itemJson(b), itemJson(b)}, QStringLiteral("mov_only")),
        scanJson({itemJson(a), itemJson(b)}, QStringLiteral("mov_only")),
        scanJson({}, QStringLiteral("mov_only")),
    }));
    auto &model = f.model();
    model.setFormat(OutputFormat::quicktime);

    // A "mixed_error" scan on an empty list refuses the whole add: no row is listed and the input
    // type stays empty.
    f.add({QStringLiteral("/desk/1.SWS"), a});
    EXPECT_EQ(model.problem(),
              QStringLiteral(
                  "Those files cannot be converted in one batch: SWS and EIF files are read FROM a desk, "
                  "while clips, sequences and stills are written TO one."));
    EXPECT_TRUE(model.items().isEmpty());
    EXPECT_EQ(model.inputType(), QString());

    f.add({a});
    EXPECT_EQ(model.rowIds(), QStringList {a});
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(model.inputType(), QStringLiteral("mov_only"));
    EXPECT_TRUE(model.tableFocused());
    // QuickTime MOV is not offered for clips alone: the first offered format takes its place.
    EXPECT_EQ(model.format(), OutputFormat::kahunaSWS);

    // Desk files are refused against a listed clip. Two are named, and three become "1.SWS and 2
    // others". The rows and the input type stay as they were, and the model is blocked.
    f.add({QStringLiteral("/desk")});
    EXPECT_EQ(model.problem(), QStringLiteral("Not added. 1.SWS and 2.SWS") + refusedTail);
    f.add({QStringLiteral("/desk")});
    EXPECT_EQ(model.problem(), QStringLiteral("Not added. 1.SWS and 2 others") + refusedTail);
    EXPECT_EQ(model.rowIds(), QStringList {a});
    EXPECT_EQ(model.inputType(), QStringLiteral("mov_only"));
    EXPECT_TRUE(model.blocked());

    // Adding a listed row changes nothing but the log, and it clears the problem.
    f.add({a});
    EXPECT_EQ(model.lastLog(), QStringLiteral("a.mov is already in the list."));
    EXPECT_EQ(model.problem(), std::nullopt);

    // An id the engine repeats within one reply is listed once.
    f.add({a, b, b});
    EXPECT_EQ(model.rowIds(), (QStringList {a, b}));
    // With every id already listed, the log uses the plural note.
    f.add({a, b});
    EXPECT_EQ(model.lastLog(), QStringLiteral("Those are already in the list."));
    model.setLastLog(QStringLiteral("kept"));
    // An add that brings nothing leaves the log untouched.
    f.add({});
    EXPECT_EQ(model.lastLog(), QStringLiteral("kept"));
    EXPECT_FALSE(model.scanning());
}

TEST(ModelAddTest, AddsWaitInLineAndEachScanCarriesTheTypeTheOneBeforeLeft)
{
    ModelFixture f(script({scanJson({itemJson(a)}, QStringLiteral("mov_only")),
                           scanJson({itemJson(b)}, QStringLiteral("mov_only"))}));
    auto &model = f.model();
    // Both adds are started before either has ended, so the second must wait for the first.
    auto first = model.add(QStringList {a});
    auto second = model.add(QStringList {b});
    EXPECT_TRUE(model.scanning());
    runTask(std::move(first));
    EXPECT_TRUE(model.scanning()); // the second is still in line
    runTask(std::move(second));
    EXPECT_FALSE(model.scanning());
    EXPECT_EQ(model.rowIds(), (QStringList {a, b}));

    const auto scans = f.requests(QStringLiteral("scan"));
    ASSERT_EQ(scans.size(), 2);
    // Reads the input type the model sent with each scan. It is empty for the first scan and
    // "mov_only" for the second, so the second scan was sent only after the first reply had been
    // applied.
    const auto current = [](const QJsonObject &request) {
        return request.value(QLatin1String("args")).toObject().value(QLatin1String("current")).toString();
    };
    EXPECT_EQ(current(scans.at(0)), QString());
    EXPECT_EQ(current(scans.at(1)), QStringLiteral("mov_only"));
}

// The note on files a scan could not use names them as they are, also a name that holds "%1".
TEST(ModelAddTest, TheNotAddedNoteNamesFilesAsTheyAre)
{
    // Builds a scan reply with no items, in which every name is skipped with the same reason.
    const auto skipped = [](const QStringList &names) {
        QJsonArray entries;
        for (const QString &name : names)
            entries.append(QJsonObject {{QStringLiteral("path"), QStringLiteral("/src/") + name},
                                        {QStringLiteral("reason"), QStringLiteral("not usable.")}});
        QJsonObject reply {{QStringLiteral("items"), QJsonArray {}},
                           {QStringLiteral("inputType"), QStringLiteral("mov_only")},
                           {QStringLiteral("hasAudio"), false},
                           {QStringLiteral("hasTgaSeq"), false},
                           {QStringLiteral("skipped"), entries}};
        return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    };
    ModelFixture f(
        script({skipped({QStringLiteral("100%1 off.bin"), QStringLiteral("%2.bin"), QStringLiteral("c.bin")}),
                skipped({QStringLiteral("100%1 off.bin")})}));
    f.add({QStringLiteral("/src")});
    // With three files, the first is shown with its reason and the rest are counted.
    EXPECT_EQ(f.model().status(),
              QStringLiteral("Not added: 3 files (100%1 off.bin: not usable; and 2 more)."));
    // Behind the note, every file with its reason.
    EXPECT_TRUE(f.model().hasDetail());
    EXPECT_EQ(f.model().detail(),
              QStringLiteral("100%1 off.bin: not usable.\n%2.bin: not usable.\nc.bin: not usable."));
    f.add({QStringLiteral("/src/100%1 off.bin")});
    // A single file shows its reason inline, without the final full stop, and leaves no detail.
    EXPECT_EQ(f.model().status(), QStringLiteral("Not added: 100%1 off.bin (not usable)."));
    EXPECT_FALSE(f.model().hasDetail());
}

TEST(ModelAddTest, AFailedScanChangesNothingButTheProblem)
{
    // The engine's error text becomes the problem word for word.
    ModelFixture f(QStringLiteral("wait scan 1\nfail scan 1 Nothing there can be converted: x.txt.\n"));
    f.add({QStringLiteral("/src/x.txt")});
    EXPECT_EQ(f.model().problem(), QStringLiteral("Nothing there can be converted: x.txt."));
    EXPECT_TRUE(f.model().items().isEmpty());
    EXPECT_FALSE(f.model().scanning());
}

// A drop on an empty list of which nothing can be used is refused naming the first file's reason only:
// each file is then asked about alone, and the problem goes on with every file and its reason, so that
// the status line opens them all. A refusal of another kind asks nothing more.
TEST(ModelAddTest, ADropRefusedAsAWholeListsEveryFileWithItsReason)
{
    const QString x = QStringLiteral("/src/x.txt");
    const QString y = QStringLiteral("/src/folder/");
    const QString refusal
        = QStringLiteral("Nothing there can be converted: x.txt (and 1 more). x.txt is not a clip.");
    // Scan 1 refuses the drop as a whole. Scans 2 and 3 each ask about one dropped path and are
    // both refused. Scan 4, for the second drop, is refused for another reason.
    ModelFixture f(
        QStringLiteral("wait scan 1\nfail scan 1 %1\nwait scan 3\n"
                       "fail scan 2 Nothing there can be converted: x.txt. x.txt is not a clip.\n"
                       "fail scan 3 Nothing there can be converted: folder. a.png is empty.\n"
                       "wait scan 4\nfail scan 4 Could not read x.txt: it is a named pipe, not a file.\n")
            .arg(refusal));
    auto &model = f.model();
    f.add({x, y});
    // Each file's reason is the text after "Nothing there can be converted: <name>. ".
    // "/src/folder/" is named "folder".
    const QString whole
        = refusal + QStringLiteral("\n\nx.txt: x.txt is not a clip.\nfolder: a.png is empty.");
    EXPECT_EQ(model.problem(), whole);
    // The status line shows the refusal alone, and the full list sits behind it as detail.
    EXPECT_EQ(model.status(), refusal);
    EXPECT_TRUE(model.hasDetail());
    EXPECT_EQ(model.detail(), whole);
    EXPECT_FALSE(model.scanning());
    const QList<QJsonObject> scans = f.requests(QStringLiteral("scan"));
    ASSERT_EQ(scans.size(), 3);
    const QStringList dropped {x, y};
    for (int i = 1; i < 3; ++i) {
        const QJsonObject args = scans.at(i).value(QLatin1String("args")).toObject();
        // The files are asked about one by one, in drop order, each with an empty current type.
        EXPECT_EQ(args.value(QLatin1String("paths")).toArray(), QJsonArray {dropped.at(i - 1)});
        EXPECT_EQ(args.value(QLatin1String("current")).toString(), QString());
    }

    f.add({x, y});
    EXPECT_EQ(model.problem(), QStringLiteral("Could not read x.txt: it is a named pipe, not a file."));
    EXPECT_FALSE(model.hasDetail());
    // Gives the model time to send any further scan, so a count of 4 shows that none followed.
    settleEvents();
    EXPECT_EQ(f.requests(QStringLiteral("scan")).size(), 4);
}

TEST(ModelAddTest, RemovingForgetsTheRowsAndAnEmptiedListResetsTheBatch)
{
    const QString c = QStringLiteral("/src/c.mov");
    ModelFixture f(script({scanJson({itemJson(a), itemJson(b), itemJson(c)}, QStringLiteral("mov_only")),
                           scanJson({itemJson(b)}, QStringLiteral("mov_only"))}));
    auto &model = f.model();
    model.setFormat(OutputFormat::sonyTGA);
    f.add({a, b, c});
    model.setField(a, QStringLiteral("AAAA"));
    model.setField(b, QStringLiteral("BBBB"));
    model.setField(c, QStringLiteral("CCCC"));
    model.setPicked({b});

    // Without a selection the Remove command does nothing.
    model.removeAction().run();
    EXPECT_EQ(model.items().size(), 3);

    // Removing a row also drops its field text, its pick and the selection.
    model.setSelection({b});
    model.removeAction().run();
    EXPECT_EQ(model.rowIds(), (QStringList {a, c}));
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_TRUE(model.picked().isEmpty());
    EXPECT_EQ(f.raws(), (QStringList {"AAAA", "CCCC"}));

    // Added again, the row comes back with nothing of before.
    f.add({b});
    EXPECT_EQ(f.raws(), (QStringList {"AAAA", "CCCC", ""}));

    // Emptying the list resets the batch: the input type, the problem and the values are cleared,
    // and every format is offered again.
    model.setProblem(QStringLiteral("Something"));
    model.setSelection({a, b, c});
    model.removeSelected();
    EXPECT_TRUE(model.items().isEmpty());
    EXPECT_EQ(model.inputType(), QString());
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_TRUE(model.values().isEmpty());
    EXPECT_EQ(model.offeredFormats(), OutputFormat::allCases());
}

TEST(ModelAddTest, CommandRecordsFollowTheState)
{
    ModelFixture f(script({scanJson({itemJson(a), itemJson(b)}, QStringLiteral("mov_only"))}));
    auto &model = f.model();
    std::optional<QString> played;
    int opened = 0;
    // The hooks stand in for the file panel, the destination check and the player, so the commands
    // can run without windows.
    ConversionModel::CommandHooks hooks;
    hooks.openPanel = [&] { ++opened; };
    hooks.destinationHasEntries = [] { return true; };
    hooks.openInPlayer = [&](const Item &row) { played = row.id; };
    model.setCommandHooks(hooks);

    BatchCommands empty = model.batchCommands();
    EXPECT_FALSE(empty.hasItems);
    EXPECT_FALSE(empty.canConvert);
    EXPECT_EQ(empty.formats, OutputFormat::allCases());
    EXPECT_TRUE(empty.canClearDestination);
    // Each call builds a new record, so two records differ even when the state is the same.
    EXPECT_NE(empty, model.batchCommands()); // every record is new
    model.openAction().run();
    empty.openFiles();
    // The model's open action and the record's openFiles both reach the same hook.
    EXPECT_EQ(opened, 2);

    f.add({a, b});
    BatchCommands commands = model.batchCommands();
    EXPECT_TRUE(commands.hasItems);
    EXPECT_TRUE(commands.canConvert);
    // Once clips are listed, only the formats offered for "mov_only" remain.
    EXPECT_EQ(commands.formats, OutputFormat::offered(QStringLiteral("mov_only")));
    EXPECT_FALSE(commands.canPlaySelected);
    commands.setFormat(OutputFormat::kframeEIF);
    EXPECT_EQ(model.format(), OutputFormat::kframeEIF);
    commands.toggle(QStringLiteral("ignoreKey"));
    EXPECT_TRUE(model.ignoreKey());

    model.setSelection({b});
    const MoveAction moves = model.moveAction();
    // With b last, it can move up but not down.
    EXPECT_TRUE(moves.canRun(-1));
    EXPECT_FALSE(moves.canRun(+1));
    moves.run(-1);
    EXPECT_EQ(model.rowIds(), (QStringList {b, a}));

    model.setProblem(QStringLiteral("Blocked"));
    // A problem blocks conversion.
    EXPECT_FALSE(model.batchCommands().canConvert);
    model.batchCommands().playSelected(); // b has no output: the selection is asked first
    EXPECT_EQ(played, b);
}

} // namespace
