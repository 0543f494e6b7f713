// Names and numbers of the model's rows: sequential numbering, typing, moving, the Tab walk, the stored
// settings and their sharing between windows.
#include "BatchTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Three source paths whose scan order fixes the row order. The paths are also the row ids, so
// indexes 0, 1 and 2 name the first, second and third row throughout.
const QStringList abc
    = {QStringLiteral("/src/a.mov"), QStringLiteral("/src/b.mov"), QStringLiteral("/src/c.mov")};

// Builds the engine script for a fixture: a validation answer with no codes, and a scan returning
// one item per path in abc, tagged with inputType ("mov_only" unless given).
QString rowsScript(const QString &inputType = QStringLiteral("mov_only"))
{
    QStringList items;
    for (const QString &path : abc)
        items << itemJson(path);
    // Both replies are marked auto, so every validate or scan request the model sends gets the
    // same canned answer, however often it asks.
    return QStringLiteral("auto validate %1\nauto scan %2\n")
        .arg(validationJson({}), scanJson(items, inputType));
}

// Row id for an index into abc. Only 0, 1 and 2 name a row.
QString id(int row)
{
    return abc.at(row);
}

TEST(ModelNamingTest, NewRowsAreNumberedFromOneAndTheFirstNumberDrivesTheRest)
{
    ModelFixture f(rowsScript());
    f.add(abc);
    auto &model = f.model();
    EXPECT_EQ(f.raws(), (QStringList {"1", "2", "3"}));
    // With numbering on, which is the default, only the first row takes typing; the others follow
    // its number.
    ASSERT_EQ(model.editableRows().size(), 1);
    EXPECT_EQ(model.editableRows().first().id, id(0));

    model.setField(id(0), QStringLiteral("100"));
    EXPECT_EQ(f.raws(), (QStringList {"100", "101", "102"}));
    // A leading plus still counts as 5. The row keeps the text as typed, and the next rows read 6
    // and 7.
    model.setField(id(0), QStringLiteral("+5"));
    EXPECT_EQ(f.raws(), (QStringList {"+5", "6", "7"}));
    // Text that is not a number stays in the first row, but the rows below keep following the last
    // number that parsed (5).
    model.setField(id(0), QStringLiteral("abc"));
    EXPECT_EQ(f.raws(), (QStringList {"abc", "6", "7"}));
    model.setField(id(0), QString());
    EXPECT_EQ(f.raws(), (QStringList {"", "6", "7"}));
    // The typed first number is stored for the current mode only; the numbered rows for both.
    EXPECT_EQ(model.values().value(QStringLiteral("eif")).value(id(1)), QStringLiteral("6"));
}

// Traced: rows "", "5" and "12" with numbering off. Turning it on seeds at the largest number plus
// one (13), so the rows read 13, 14, 15 and the first row's blank is replaced.
TEST(ModelNamingTest, SwitchingNumberingOnSeedsFromTheLargestNumber)
{
    ModelFixture f(rowsScript());
    auto &model = f.model();
    // Numbering goes off before the rows arrive, so they come in blank and all three are editable.
    model.setSequential(false);
    f.add(abc);
    EXPECT_EQ(f.raws(), (QStringList {"", "", ""}));
    EXPECT_EQ(model.editableRows().size(), 3);
    model.setField(id(1), QStringLiteral("5"));
    model.setField(id(2), QStringLiteral("12"));
    // Toggling by key name reaches the same switch as setSequential.
    model.toggle(QStringLiteral("sequential"));
    EXPECT_TRUE(model.sequential());
    EXPECT_EQ(f.raws(), (QStringList {"13", "14", "15"}));
}

TEST(ModelNamingTest, AFirstNumberTypedForOneNumberModeIsSeededAnewInTheOther)
{
    ModelFixture f(rowsScript());
    auto &model = f.model();
    model.setSequential(false);
    f.add(abc);
    model.setField(id(0), QStringLiteral("50"));
    // The 50 typed while numbering was off seeds the current format's mode, giving 50, 51, 52.
    model.setSequential(true);
    EXPECT_EQ(f.raws(), (QStringList {"50", "51", "52"}));
    // Nothing typed for the first row in "eif": it is seeded from the largest "eif" number.
    model.setFormat(OutputFormat::kframeEIF);
    EXPECT_EQ(f.raws(), (QStringList {"53", "54", "55"}));
    // The seed is a sequential number, so it went to both modes.
    model.setFormat(OutputFormat::kahunaSWS);
    EXPECT_EQ(f.raws(), (QStringList {"53", "54", "55"}));
}

TEST(ModelNamingTest, MovingRowsKeepsTheNumbersInPlace)
{
    ModelFixture f(rowsScript());
    auto &model = f.model();
    f.add(abc);

    // The first row cannot move up. Moving it down swaps it with the second row.
    model.setSelection({id(0)});
    EXPECT_FALSE(model.canMoveSelection(-1));
    EXPECT_TRUE(model.canMoveSelection(+1));
    model.moveSelection(+1);
    EXPECT_EQ(model.rowIds(), (QStringList {id(1), id(0), id(2)}));
    // While numbering, the numbers belong to positions: b now sits first and reads 1.
    EXPECT_EQ(f.raws(), (QStringList {"1", "2", "3"}));

    QSignalSpy items(&model, &ConversionModel::itemsChanged);
    // Moving a row to the index it already holds emits no itemsChanged.
    model.move({id(1)}, 0); // already there
    EXPECT_EQ(items.count(), 0);

    // Switching numbering off keeps what each row shows at that moment (b 1, a 2, c 3) as its own
    // value, so the next move carries the values with the rows.
    model.setSequential(false);
    model.setSelection({id(2)});
    model.moveSelection(-1);
    EXPECT_EQ(model.rowIds(), (QStringList {id(1), id(2), id(0)}));
    EXPECT_EQ(f.raws(), (QStringList {"1", "3", "2"})); // without numbering each row keeps its own
}

TEST(ModelNamingTest, TabWalksBetweenEditableRowsWithoutWrapping)
{
    ModelFixture f(rowsScript());
    auto &model = f.model();
    f.add(abc);
    // Numbering sequentially, only the first row is editable: Tab leaves the rows.
    EXPECT_FALSE(model.moveFocus(id(0), true));
    EXPECT_FALSE(model.moveFocus(id(1), true));

    // In this format every row is editable, so focus steps one row at a time.
    model.setFormat(OutputFormat::sonyTGA);
    EXPECT_TRUE(model.moveFocus(id(0), true));
    EXPECT_EQ(model.focusedRow(), id(1));
    EXPECT_TRUE(model.moveFocus(id(1), false));
    EXPECT_EQ(model.focusedRow(), id(0));
    EXPECT_FALSE(model.moveFocus(id(0), false));
    // Forward from the last row fails and leaves focus on the row it was on, the first one.
    EXPECT_FALSE(model.moveFocus(id(2), true));
    EXPECT_EQ(model.focusedRow(), id(0));

    // The key presses that walk: Tab, Shift-Tab (as a back-tab key or character); nothing else.
    EXPECT_TRUE(model.tabWalk(id(0), Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")));
    EXPECT_EQ(model.focusedRow(), id(1));
    EXPECT_TRUE(model.tabWalk(id(1), Qt::Key_Tab, Qt::ShiftModifier, {}));
    EXPECT_EQ(model.focusedRow(), id(0));
    // The back-tab character with an unknown key walks backward, from the third row to the second.
    EXPECT_TRUE(model.tabWalk(id(2), Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u0019")));
    EXPECT_EQ(model.focusedRow(), id(1));
    EXPECT_TRUE(model.tabWalk(id(1), Qt::Key_Backtab, Qt::ShiftModifier, {}));
    EXPECT_FALSE(model.tabWalk(id(0), Qt::Key_Backtab, Qt::ShiftModifier, {}));
    // Return does not walk: it returns false and focus stays put.
    EXPECT_FALSE(model.tabWalk(id(0), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    EXPECT_EQ(model.focusedRow(), id(0));
}

TEST(ModelNamingTest, ClipNamesAreCorrectedAndFormatsWithoutNamesReadEmpty)
{
    ModelFixture f(rowsScript());
    auto &model = f.model();
    f.add(abc);
    model.setFormat(OutputFormat::sonyTGA);
    model.setField(id(0), QStringLiteral("wipe1"));
    model.setField(id(1), QStringLiteral("ab"));
    // The test expects names upper-cased, and "wipe1" to come back as "WIPE".
    EXPECT_EQ(f.raws(), (QStringList {"WIPE", "AB", ""}));
    // A clip name's output is a folder.
    EXPECT_EQ(model.savesAs(*model.row(id(0))), QStringLiteral("WIPE/"));
    EXPECT_EQ(model.savesAs(*model.row(id(2))), QString());

    // This format has no names, so every row reads empty. The 7 typed here does not replace the
    // clip names, which return once sonyTGA is chosen again.
    model.setFormat(OutputFormat::kframeTGA);
    model.setField(id(0), QStringLiteral("7"));
    EXPECT_EQ(f.raws(), (QStringList {"", "", ""}));
    model.setFormat(OutputFormat::sonyTGA);
    EXPECT_EQ(f.raws(), (QStringList {"WIPE", "AB", ""}));
}

TEST(ModelNamingTest, SettingsReadDefaultsWriteNothingAndAreSharedLive)
{
    ModelFixture f(rowsScript());
    auto &model = f.model();
    // A fresh store holds no keys, so each getter returns its default.
    EXPECT_EQ(model.format(), OutputFormat::kahunaSWS);
    EXPECT_EQ(model.standard(), QStringLiteral("1080i50"));
    EXPECT_EQ(model.movFPS(), QStringLiteral("25"));
    EXPECT_EQ(model.fieldOrder(), QStringLiteral("TFF"));
    EXPECT_TRUE(model.includeAudio());
    EXPECT_FALSE(model.ignoreKey() || model.autoPlay() || model.loopPlay() || model.tgaInterlaced());
    EXPECT_TRUE(model.sequential());
    EXPECT_TRUE(model.interlacedStandard());

    // Choosing what is already in force stores nothing.
    model.setFormat(OutputFormat::kahunaSWS);
    model.setSequential(true);
    model.setStandard(QStringLiteral("1080i50"));
    EXPECT_FALSE(f.settings().contains(SettingsKey::format));
    EXPECT_FALSE(f.settings().contains(SettingsKey::sequential));
    EXPECT_FALSE(f.settings().contains(SettingsKey::standard));

    // A second window on the same store follows every change; its own state stays its own.
    ConversionModel other(f.settings(), f.tree().locator());
    QSignalSpy formats(&other, &ConversionModel::formatChanged);
    model.setFormat(OutputFormat::sonyTGA);
    EXPECT_EQ(other.format(), OutputFormat::sonyTGA);
    EXPECT_EQ(formats.count(), 1);
    model.toggle(QStringLiteral("loopPlay"));
    EXPECT_TRUE(other.loopPlay());
    model.toggle(QStringLiteral("tgaInterlaced")); // not a toggle
    EXPECT_FALSE(other.tgaInterlaced());
    // Writing beside the sources is kept per model, not in the shared store.
    model.setWriteBeside(true);
    EXPECT_FALSE(other.writeBeside());
    EXPECT_EQ(other.destinationBookmark(), std::nullopt);
    // The test expects the stored bookmark to read back as the path's own bytes.
    model.setDestinationBookmark(SettingsStore::bookmarkData(QStringLiteral("/shows/out")));
    EXPECT_EQ(other.destinationBookmark(), QByteArray("/shows/out"));
    // Clearing the bookmark removes the key instead of storing an empty value.
    model.setDestinationBookmark(std::nullopt);
    EXPECT_FALSE(f.settings().contains(SettingsKey::destinationBookmark));

    // A stored value of the wrong kind reads as the default.
    f.settings().setValue(SettingsKey::format, QStringLiteral("Betamax"));
    f.settings().setValue(SettingsKey::includeAudio, QStringLiteral("perhaps"));
    EXPECT_EQ(other.format(), OutputFormat::kahunaSWS);
    EXPECT_TRUE(other.includeAudio());

    model.setStandard(QStringLiteral("1080p25"));
    EXPECT_FALSE(model.interlacedStandard());
    // A lower-case "i" is needed: "1080I50" does not count as interlaced.
    model.setStandard(QStringLiteral("1080I50"));
    EXPECT_FALSE(model.interlacedStandard());
}

// A settings file written by hand or by another tool may hold a switch as "0", "1" or nothing: it reads
// as the default, and the menu's toggle must still change it.
TEST(ModelNamingTest, ASwitchStoredAsTheWrongKindCanStillBeToggled)
{
    // stored is the raw text put in the file; wanted is the value expected after one toggle, and
    // the opposite of what is read before it.
    struct Case
    {
        const char *stored;
        QString key;
        bool wanted;
    };
    const Case cases[] = {
        {"0", SettingsKey::includeAudio, false},
        {"", SettingsKey::sequential, false},
        {"1", SettingsKey::ignoreKey, true},
        {"1", SettingsKey::loopPlay, true},
    };
    for (const Case &c : cases) {
        // Each case gets its own temporary folder and file, so no value carries over from the case
        // before.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("settings.ini"));
        {
            QFile ini(path);
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            // The key goes under the General group, which the store is expected to read as a
            // top-level key.
            ini.write("[General]\n" + c.key.toUtf8() + '=' + c.stored + '\n');
        }
        SettingsStore settings(path);
        // The locator points at a folder that does not exist. This test only reads and writes
        // settings.
        ConversionModel model(settings, [] { return Layout::resolve({QStringLiteral("/nonexistent")}, {}); });
        const auto read = [&] {
            return c.key == SettingsKey::includeAudio ? model.includeAudio()
                   : c.key == SettingsKey::sequential ? model.sequential()
                   : c.key == SettingsKey::ignoreKey  ? model.ignoreKey()
                                                      : model.loopPlay();
        };
        ASSERT_EQ(read(), !c.wanted) << c.key.toStdString() << "=" << c.stored;
        model.toggle(c.key);
        EXPECT_EQ(read(), c.wanted) << c.key.toStdString() << "=" << c.stored;
        // A new store opened on the same file shows that the toggle reached the disk as "true" or
        // "false" text.
        EXPECT_EQ(SettingsStore(path).value(c.key).toString(), c.wanted ? "true" : "false")
            << c.key.toStdString() << "=" << c.stored;
    }
}

TEST(ModelNamingTest, ChangeSignalsFireOnlyOnRealChanges)
{
    ModelFixture f(rowsScript());
    auto &model = f.model();
    f.add(abc);
    // The spies start after the rows are added, so they count only the calls below.
    QSignalSpy selection(&model, &ConversionModel::selectionChanged);
    QSignalSpy picked(&model, &ConversionModel::pickedChanged);
    QSignalSpy changed(&model, &ConversionModel::changed);
    model.setPicked({id(2)});
    model.setSelection({id(0)});
    // Setting the same selection again emits nothing, so the count stays at one.
    model.setSelection({id(0)});
    EXPECT_EQ(selection.count(), 1);
    // Selecting rows clears the picked chips; emptying the selection leaves them.
    EXPECT_TRUE(model.picked().isEmpty());
    // Two pickedChanged signals: one when the chip is picked, one when selecting a row clears it.
    EXPECT_EQ(picked.count(), 2);
    model.setPicked({id(2)});
    model.setSelection({});
    EXPECT_EQ(model.picked(), QSet<QString> {id(2)});
    const auto before = changed.count();
    model.setShowingDetail(false);
    // Writing back the value already held emits no changed.
    model.setLastLog(model.lastLog());
    EXPECT_EQ(changed.count(), before);
}

} // namespace
