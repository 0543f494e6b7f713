// "validate": names, codes and problems through the protocol.
#include "EngineProcess.h"
#include "JobText.h"
#include "Orvane/engine/OutputFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
// Finds the OutputFormat whose bespokeMode matches, so the engine's names can be compared with the
// application's own previewName. Any mode with no match, including "", falls back to kahunaSWS.
OutputFormat formatOfMode(const QString &mode)
{
    for (const OutputFormat &format : OutputFormat::allCases()) {
        if (format.bespokeMode() == mode)
            return format;
    }
    return OutputFormat::kahunaSWS;
}
} // namespace

TEST(EngineValidate, NameParityWithTheApplication)
{
    struct Case
    {
        QString mode;
        QStringList values;
        QStringList names;
    };
    // Each values list pairs row by row with its names list, and an empty name means no usable
    // name. From the rows: sws keeps 1 to 9999 and drops leading zeros ("007" gives "7.SWS"). eif
    // pads to four digits ("42" gives "0042.eif"). sony uppercases a four-character name ("wipe"
    // gives "WIPE"). mov adds or normalises the ".mov" extension and rejects "a/b".
    const QList<Case> cases {
        {"sws",
         {"1", "42", "9999", "0", "10000", "", "abc", " 7 "},
         {"1.SWS", "42.SWS", "9999.SWS", "", "", "", "", "7.SWS"}},
        {"eif",
         {"1", "42", "9999", "0", "10000", "", "abc"},
         {"0001.eif", "0042.eif", "9999.eif", "", "", "", ""}},
        {"sony",
         {"WIPE", "wipe", "WIP", "WIPES", "", "WI-E", "1234"},
         {"WIPE", "WIPE", "", "", "", "", "1234"}},
        {"mov", {"", "promo", "promo.mov", "a/b"}, {"", "promo.mov", "promo.mov", ""}},
        // Beyond the fixed table: texts where a careless rule would differ from the application's.
        {"sws", {"+5", "007", "1\n", "١٢", "1 2", "\t3\u00A0"}, {"5.SWS", "7.SWS", "", "", "", "3.SWS"}},
        {"sony", {"ßtop", "é1AB"}, {"", "É1AB"}},
        {"sony", {"\u24d0\u24d1\u24d2\u24d3", "\u0903ABC"}, {"\u24b6\u24b7\u24b8\u24b9", "\u0903ABC"}},
        {"mov", {"Promo.MOV", "a.mov.mov", ".hidden", QString(65, u'x')}, {"Promo.mov", "a.mov.mov", "", ""}},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        // The destination does not exist and is never created; names do not depend on it.
        const QJsonObject result = engine.call("validate", validateArgs(c.mode, "/tmp/nowhere", c.values));
        const QStringList names = jsonStrings(result.value("names"));
        EXPECT_EQ(names, c.names) << c.mode.toStdString() << " " << c.values.join('|').toStdString();
        for (qsizetype i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(names.value(i), formatOfMode(c.mode).previewName(c.values[i], QString()));
    }
}

TEST(EngineValidate, CodesAndProblems)
{
    struct Case
    {
        QString mode;
        QStringList values;
        QStringList codes;
        QStringList problems;
    };
    // Each row gets one code, and each kind of fault gets one problem text listing every row that
    // has it. Where both kinds occur, the invalid problem comes first. An empty row list gives
    // empty codes and no problems.
    const QList<Case> cases {
        {"sony",
         {"WIP", "WIPE", "WIPE"},
         {"invalid", "duplicate", "duplicate"},
         {"1 row needs a four-character clip name — row 1:\nrow 1: “WIP”",
          "Several rows would write WIPE — row 2, row 3:\nrow 2: “WIPE”\nrow 3: “WIPE”"}},
        // A blank MOV row is fine (named after its source); duplicates compare without case.
        {"mov",
         {"", "promo", "PROMO.mov", "a/b", "x:y"},
         {"", "duplicate", "duplicate", "invalid", "invalid"},
         {"2 rows have a file name that cannot be used — row 4, row 5:\nrow 4: “a/b”\nrow 5: “x:y”",
          "Several rows would write promo.mov — row 2, row 3:\nrow 2: “promo”\nrow 3: “PROMO.mov”"}},
        {"sws",
         {"0", "", "12"},
         {"invalid", "invalid", ""},
         {"2 rows need a clip number from 1 to 9999 — row 1, row 2:\nrow 1: “0”\nrow 2 is empty"}},
        {"eif",
         {"1", "01", "2"},
         {"duplicate", "duplicate", ""},
         {"Several rows would write 0001.eif — row 1, row 2:\nrow 1: “1”\nrow 2: “01”"}},
        {"sws", {}, {}, {}},
    };
    // A single engine process answers every case in turn.
    EngineProcess engine;
    for (const Case &c : cases) {
        const QJsonObject result = engine.call("validate", validateArgs(c.mode, "/tmp/nowhere", c.values));
        EXPECT_EQ(jsonStrings(result.value("codes")), c.codes) << c.values.join('|').toStdString();
        EXPECT_EQ(jsonStrings(result.value("problems")), c.problems) << c.values.join('|').toStdString();
    }
}

TEST(EngineValidate, ExistingOutputsAndDestinations)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("WIPE");
    // Opening a temporary QFile for writing creates an empty file, which is closed again at the
    // end of the statement.
    QFile(dir.filePath("3.SWS")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("plain")).open(QIODevice::WriteOnly);
    EngineProcess engine;

    QJsonObject result = engine.call("validate", validateArgs("sws", dir.path(), {"3", "4"}));
    // Row "3" names the existing 3.SWS and so is "exists". An ordinary existing output raises no
    // problem.
    EXPECT_EQ(jsonStrings(result.value("codes")), QStringList({"exists", ""}));
    EXPECT_TRUE(jsonStrings(result.value("problems")).isEmpty());

    // "wipe" becomes WIPE, which matches the folder made above.
    result = engine.call("validate", validateArgs("sony", dir.path(), {"wipe", "STNG"}));
    EXPECT_EQ(jsonStrings(result.value("codes")), QStringList({"exists", ""}));

    // A destination that does not exist yet is fine, and validating does not make it.
    const QString later = dir.filePath("new/deeper");
    result = engine.call("validate", validateArgs("sws", later, {"1"}));
    EXPECT_TRUE(jsonStrings(result.value("problems")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("new")));

    result = engine.call("validate", validateArgs("sws", dir.filePath("plain"), {"1"}));
    EXPECT_EQ(
        jsonStrings(result.value("problems")),
        QStringList(
            {QStringLiteral("The destination is a file, not a folder: %1.").arg(dir.filePath("plain"))}));

    // Permission bits do not stop root, so the unwritable-folder check runs only for other users.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath("locked");
        QDir(dir.path()).mkpath("locked");
        // Leaves the owner only read and search rights. The problem names this folder, not the
        // "Orvane" destination below it.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        result = engine.call("validate", validateArgs("sws", locked + "/Orvane", {"1"}));
        EXPECT_EQ(jsonStrings(result.value("problems")),
                  QStringList({QStringLiteral("Orvane cannot write to %1.").arg(locked)}));
        // Restores write permission so QTemporaryDir can delete the folder.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A name taken by something the run would not replace (it is not what the output writes) is still
// "exists", and a problem says why that row could only fail, which blocks the batch as a duplicate does.
TEST(EngineValidate, ANameTakenByWhatTheOutputWouldNotReplaceIsAProblem)
{
    QTemporaryDir dir;
    const QDir dest(dir.path());
    // WIPE holds a file named like a frame of its own output. STNG also holds old/. 3.SWS is a
    // folder with an unrelated file, Opener.mov is an empty folder, and OKAY and 4.SWS are plain
    // files.
    dest.mkpath("WIPE");
    QFile(dir.filePath("WIPE/WIPE0001.tga")).open(QIODevice::WriteOnly);
    dest.mkpath("STNG/old");
    QFile(dir.filePath("STNG/STNG0001.tga")).open(QIODevice::WriteOnly);
    dest.mkpath("3.SWS");
    QFile(dir.filePath("3.SWS/my_notes.txt")).open(QIODevice::WriteOnly);
    dest.mkpath("Opener.mov");
    QFile(dir.filePath("OKAY")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("4.SWS")).open(QIODevice::WriteOnly);

    struct Case
    {
        QString mode;
        QStringList values;
        QStringList codes;
        QStringList problems;
    };
    // The expected problems show which cases block. A file where a file output goes (4.SWS) and an
    // earlier output folder (WIPE) raise none. A folder where a file goes, a file where a folder
    // goes (OKAY), or a folder holding foreign entries each raise one.
    const QList<Case> cases = {
        // An earlier output and a plain file where a file goes: replaced, no problem.
        {"sony", {"WIPE"}, {"exists"}, {}},
        {"sws", {"4"}, {"exists"}, {}},
        {"sony",
         {"NEW1", "STNG", "OKAY"},
         {"", "exists", "exists"},
         {"STNG is already there as a folder holding old/, which is not a frame of this output — row 2:\n"
          "row 2: “STNG”",
          "OKAY is already there as a file — row 3:\nrow 3: “OKAY”"}},
        {"sws",
         {"3"},
         {"exists"},
         {"3.SWS is already there as a folder holding my_notes.txt — row 1:\nrow 1: “3”"}},
        {"mov",
         {"Opener"},
         {"exists"},
         {"Opener.mov is already there as an empty folder — row 1:\nrow 1: “Opener”"}},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        const QJsonObject result = engine.call("validate", validateArgs(c.mode, dir.path(), c.values));
        EXPECT_EQ(jsonStrings(result.value("codes")), c.codes) << c.values.join('|').toStdString();
        EXPECT_EQ(jsonStrings(result.value("problems")), c.problems) << c.values.join('|').toStdString();
    }
}

TEST(EngineValidate, EveryFormatHasItsDestinationChecked)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain");
    QFile(plain).open(QIODevice::WriteOnly);
    EngineProcess engine;
    // The empty mode, as the formats named after their sources send it, checks the destination alone.
    for (const QString mode : {"sws", "eif", "sony", "mov", ""}) {
        const QJsonObject result = engine.call("validate", validateArgs(mode, plain, {"1", "1"}));
        EXPECT_TRUE(jsonStrings(result.value("problems"))
                        .contains(QStringLiteral("The destination is a file, not a folder: %1.").arg(plain)))
            << "mode \"" << mode.toStdString() << "\"";
    }
    // With the empty mode no names are made, so the duplicate "1" rows and the blank row all get
    // empty codes and names.
    const QJsonObject result = engine.call("validate", validateArgs("", dir.path(), {"1", "1", ""}));
    EXPECT_EQ(jsonStrings(result.value("codes")), QStringList({"", "", ""}));
    EXPECT_EQ(jsonStrings(result.value("names")), QStringList({"", "", ""}));
    EXPECT_TRUE(jsonStrings(result.value("problems")).isEmpty());
}

TEST(EngineValidate, ADestinationLinkThatLeadsNowhereIsAProblemAndTheRunRefusesIt)
{
    QTemporaryDir dir;
    const QByteArray native = QFile::encodeName(dir.path());
    // Both links have relative targets: "dangling" points to a "missing" entry that is never
    // created, and "loop" points to itself.
    ASSERT_EQ(::symlink("missing", (native + "/dangling").constData()), 0);
    ASSERT_EQ(::symlink("loop", (native + "/loop").constData()), 0);
    EngineProcess engine;
    struct Case
    {
        QString dest;
        QString problem;
        QString refusal; // the convert job's error
    };
    const QString dangling = dir.filePath("dangling");
    const QString loop = dir.filePath("loop");
    // The third case puts the destination below the dangling link, so the texts name the link
    // rather than the destination.
    const Case cases[] = {
        {dangling,
         QStringLiteral("The destination is a symbolic link that points to nothing: %1.").arg(dangling),
         QStringLiteral("Could not create the destination %1: it is a symbolic link that points to nothing.")
             .arg(dangling)},
        {loop,
         QStringLiteral("The destination is a symbolic link that loops: %1.").arg(loop),
         QStringLiteral("Could not create the destination %1: it is a symbolic link that loops.").arg(loop)},
        {dangling + "/Orvane",
         QStringLiteral("The destination lies behind %1, which is a symbolic link that points to nothing.")
             .arg(dangling),
         QStringLiteral("Could not create the destination %1/Orvane: %1 is a symbolic link that points to "
                        "nothing.")
             .arg(dangling)},
    };
    for (const Case &c : cases) {
        const QJsonObject result = engine.call("validate", validateArgs("sws", c.dest, {"1"}));
        EXPECT_EQ(jsonStrings(result.value("problems")), QStringList({c.problem}));
        // The still's file is never created. The expected error is the destination refusal, so the
        // job is turned down because of the destination.
        const QJsonObject job
            = makeJob("Kahuna SWS", "1080i50", c.dest, {{"still", dir.filePath("any.tga"), "1"}});
        EXPECT_EQ(engine.request("convert", job).value("error").toString(), c.refusal);
    }
    // Neither was touched.
    EXPECT_EQ(QFileInfo(dangling).symLinkTarget(), dir.filePath("missing"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

TEST(EngineValidate, UnknownModeFailsAndPlainValuesAreAccepted)
{
    EngineProcess engine;
    // request() is used here rather than call(), because the reply is expected to carry an error.
    const QJsonObject reply = engine.request("validate", validateArgs("tga", "/tmp/nowhere", {"1"}));
    EXPECT_EQ(reply.value("error").toString(), QStringLiteral("Unknown naming mode \"tga\"."));

    // Arguments are built by hand instead of through validateArgs, which shows that a bare JSON
    // array of strings is accepted as the values.
    const QJsonObject result = engine.call(
        "validate",
        QJsonObject {{"mode", "sws"}, {"destination", "/tmp/nowhere"}, {"values", QJsonArray {"5", "5"}}});
    EXPECT_EQ(jsonStrings(result.value("codes")), QStringList({"duplicate", "duplicate"}));
    EXPECT_EQ(jsonStrings(result.value("problems")),
              QStringList({"Several rows would write 5.SWS — row 1, row 2:\nrow 1: “5”\nrow 2: “5”"}));
}
