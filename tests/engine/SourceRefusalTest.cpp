// Sources the engine must refuse at once, with a reason naming the file, wherever they are met: in a
// scan, in the player and in a conversion.
#include "EngineProcess.h"
#include "JobText.h"
#include "TestFolder.h"
#include "media/StoreHeader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Refusal
{
    QString scan;
    QString player;
    QString row;
};

// What scan, player_open and a one-row convert into `dest` say about `path` (a source that blocks the
// engine gives empty texts once the wait for a hang is over).
Refusal refusalsOf(EngineProcess &engine, const QString &path, const QString &kind, const QString &dest)
{
    Refusal r;
    r.scan
        = engine.request("scan", {{"paths", QJsonArray {path}}, {"current", ""}}).value("error").toString();
    r.player = engine.request("player_open", {{"path", path}}).value("error").toString();
    QJsonObject job = makeJob(kind == "sws" ? "QuickTime MOV" : "Kahuna SWS",
                              "1080i50",
                              dest,
                              {{kind, path, kind == "sws" ? "" : "1"}});
    job["inputType"] = kind == "sws" ? "from_sws" : "";
    const qsizetype before = engine.events().size();
    const qint64 id = engine.send("convert", job);
    if (engine.waitForReply(id)) {
        for (const QJsonObject &event : engine.events().mid(before)) {
            if (event.value("event") == "item" && event.value("status") == "error")
                r.row = event.value("message").toString();
        }
    }
    return r;
}

// The scan's error, the player's and the row's all give `reason` for the file `name`.
void expectRefusedEverywhere(const Refusal &r, const QString &name, const QString &reason)
{
    EXPECT_EQ(r.scan, QStringLiteral("Nothing there can be converted: %1. %2").arg(name, reason));
    EXPECT_EQ(r.player, reason);
    EXPECT_EQ(r.row, reason.chopped(1)); // a row's message goes without its full stop
}

// An SWS clip of three 4×4 frames at rateNum/rateDen frames per second.
QString writeSws(const TestFolder &folder, const QString &name, int rateNum, int rateDen)
{
    StoreHeader header;
    header.width = 4;
    header.height = 4;
    header.frames = 3;
    header.rateNum = rateNum;
    header.rateDen = rateDen;
    QFile file(folder.file(name));
    file.open(QIODevice::WriteOnly);
    file.write(header.encode());
    file.write(QByteArray(3 * 4 * 4 * 4, '\x40'));
    return file.fileName();
}

// Each case: a folder for the sources, a destination and an engine.
class EngineSourceRefusal : public ::testing::Test
{
protected:
    TestFolder folder;
    TestFolder dest;
    EngineProcess engine;
};
} // namespace

TEST_F(EngineSourceRefusal, NamedPipesAreRefusedAtOnceWithATrueReason)
{
    struct Case
    {
        const char *name;
        const char *kind;
    };
    for (const Case &c : {Case {"x.SWS", "sws"}, Case {"x.tga", "still"}, Case {"x.mov", "clip"}}) {
        const QString path = folder.file(c.name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QString reason
            = QStringLiteral("Could not read %1: it is a named pipe, not a file.").arg(c.name);
        const Refusal r = refusalsOf(engine, path, c.kind, dest.path());
        expectRefusedEverywhere(r, c.name, reason);
    }
    // The engine was never held up.
    EXPECT_EQ(engine.call("ping").value("pong"), QJsonValue(true));
}

TEST_F(EngineSourceRefusal, RatesAndLengthsOutsideTheBoundsAreRefusedNamingTheFile)
{
    struct Case
    {
        const char *name;
        int rateNum, rateDen;
        const char *reason; // empty: accepted
    };
    const Case cases[] = {
        {"slow.SWS",
         1,
         1000000,
         "slow.SWS claims 3 frames at 1/1000000 frames per second, 833 hours; this engine reads clips of up "
         "to 24 "
         "hours."},
        {"fast.SWS",
         1000000,
         1,
         "fast.SWS claims 1000000 frames per second; this engine reads clips of up to 500 frames per "
         "second."},
        {"fastest.SWS", 500, 1, ""},
        {"ntsc.SWS", 30000, 1001, ""},
    };
    for (const Case &c : cases) {
        const QString path = writeSws(folder, c.name, c.rateNum, c.rateDen);
        const QString reason = QString::fromUtf8(c.reason);
        if (reason.isEmpty()) {
            const QJsonObject scan = engine.call("scan", {{"paths", QJsonArray {path}}, {"current", ""}});
            EXPECT_EQ(scan.value("items").toArray().size(), 1) << c.name;
            EXPECT_EQ(engine.call("player_open", {{"path", path}}).value("frames"), 3) << c.name;
            continue;
        }
        const Refusal r = refusalsOf(engine, path, "sws", dest.path());
        expectRefusedEverywhere(r, c.name, reason);
    }
}

TEST_F(EngineSourceRefusal, SymbolicLinksThatLeadNowhereAreRefusedWithATrueReason)
{
    struct Case
    {
        const char *name;
        const char *kind;
        const char *target; // the link's target, relative to its folder
        const char *what;
    };
    const Case cases[] = {
        {"loop.mov", "clip", "loop.mov", "is a symbolic link that loops"},
        {"ring.SWS", "sws", "ring2.SWS", "is a symbolic link that loops"}, // through ring2.SWS and back
        {"gone.mov", "clip", "nowhere/gone.mov", "is a symbolic link that points to nothing"},
        {"gone.tga", "still", "gone0001.tga", "is a symbolic link that points to nothing"},
    };
    ASSERT_EQ(::symlink("ring.SWS", QFile::encodeName(folder.file("ring2.SWS")).constData()), 0);
    QStringList inFolder;
    for (const Case &c : cases) {
        const QString path = folder.file(c.name);
        ASSERT_EQ(::symlink(c.target, QFile::encodeName(path).constData()), 0) << c.name;
        const QString reason = QStringLiteral("Could not read %1: it %2.").arg(c.name, c.what);
        const Refusal r = refusalsOf(engine, path, c.kind, dest.path());
        expectRefusedEverywhere(r, c.name, reason);
    }

    // In a scanned folder each is listed with the same reason; a broken link that would not be a
    // source (notes.txt) is passed over, as other kinds of files are.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(folder.file("notes.txt")).constData()), 0);
    writeSws(folder, "good.SWS", 25, 1);
    const QJsonObject result = engine.call("scan", {{"paths", QJsonArray {folder.path()}}, {"current", ""}});
    EXPECT_EQ(result.value("items").toArray().size(), 1);
    QStringList skipped;
    for (const QJsonValue &entry : result.value("skipped").toArray())
        skipped.append(entry.toObject().value("path").toString().section(u'/', -1) + u' '
                       + entry.toObject().value("reason").toString());
    EXPECT_EQ(skipped,
              QStringList({"gone.mov Could not read gone.mov: it is a symbolic link that points to nothing.",
                           "gone.tga Could not read gone.tga: it is a symbolic link that points to nothing.",
                           "loop.mov Could not read loop.mov: it is a symbolic link that loops.",
                           "ring.SWS Could not read ring.SWS: it is a symbolic link that loops.",
                           "ring2.SWS Could not read ring2.SWS: it is a symbolic link that loops."}))
        << skipped.join(u'\n').toStdString();

    // A file behind a folder link that loops says so.
    ASSERT_EQ(::symlink("round", QFile::encodeName(folder.file("round")).constData()), 0);
    const Refusal behind = refusalsOf(engine, folder.file("round/x.mov"), "clip", dest.path());
    EXPECT_EQ(behind.player, "Could not read x.mov: it lies behind a symbolic link that loops.");
}

// A file that libavformat opens and the engine then refuses (a sound file under a clip's name holds no
// pictures) keeps nothing open: an engine that meets many such files in a scanned folder never runs
// out of descriptors.
TEST_F(EngineSourceRefusal, AClipRefusedOnceItsFileIsOpenKeepsNoDescriptorOpen)
{
    QByteArray wav("RIFF");
    auto le32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char(v >> (8 * i)));
    };
    const quint32 samples = 4800;
    le32(36 + samples * 2);
    wav.append("WAVEfmt ");
    le32(16);
    le32(1 | 1 << 16); // PCM, one channel
    le32(48000);
    le32(48000 * 2);
    le32(2 | 16 << 16); // two bytes a frame, 16 bits
    wav.append("data");
    le32(samples * 2);
    wav.append(QByteArray(int(samples * 2), '\0'));
    const QString path = folder.file("sound.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
    file.close();

    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(engine.processId()));
    auto open = [&descriptors] {
        return descriptors.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
            .size();
    };
    ASSERT_EQ(engine.call("ping").value("pong"), QJsonValue(true));
    const qsizetype before = open();
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(engine.request("player_open", {{"path", path}}).value("error").toString(),
                  "sound.mov holds no pictures.");
    expectRefusedEverywhere(
        refusalsOf(engine, path, "clip", dest.path()), "sound.mov", "sound.mov holds no pictures.");
    EXPECT_LT(open(), before + 5);
}

// A path holding a lone surrogate (some clients carry a byte that is not UTF-8 as U+DC80–U+DCFF) names
// no file: it is refused naming it, and never taken for the valid file beside it whose name holds
// U+FFFD, which is what encoding the text would give. The same holds for a destination.
TEST_F(EngineSourceRefusal, PathsHoldingALoneSurrogateAreRefusedNamingThem)
{
    const QString replaced = QString::fromUtf8("\xef\xbf\xbd");
    struct Case
    {
        QString before; // the path's part before the lone surrogate, relative to the folder
        char16_t surrogate;
        QString after;
        QString kind;
        QString shown; // the part that holds it, as the reason names it
    };
    const Case cases[] = {
        {"z", 0xDCFF, ".mov", "clip", R"(z\xFF.mov)"},
        {"s", 0xDCFE, ".SWS", "sws", R"(s\xFE.SWS)"},
        {"t", 0xD800, ".tga", "still", R"(t\uD800.tga)"},
        {"sub", 0xDC80, "/x.mov", "clip", R"(sub\x80)"},
    };
    folder.makeFolder("sub" + replaced);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // The valid twin that the text would name once encoded.
        const QString twin = c.before + replaced + c.after;
        if (c.kind == "sws")
            writeSws(folder, twin, 25, 1);
        else
            folder.copy(testMedia(c.kind == "clip" ? "BUG_ANIM.mov" : "STING0001.tga"), twin);
        ASSERT_EQ(engine.call("player_open", {{"path", folder.file(twin)}}).value("kind").isString(), true);

        const QString path = folder.file(c.before) + QChar(c.surrogate) + c.after;
        const Refusal r = refusalsOf(engine, path, c.kind, dest.path());
        expectRefusedEverywhere(
            r,
            path.section(u'/', -1),
            QStringLiteral("Could not read %1: its name is not valid UTF-8.").arg(c.shown));
    }

    const QString destination = dest.file("out") + QChar(char16_t(0xDCFF));
    const QJsonObject checked
        = engine.call("validate",
                      {{"mode", "sws"},
                       {"dest", destination},
                       {"entries", QJsonArray {QJsonObject {{"label", "row 1"}, {"value", "1"}}}}});
    EXPECT_EQ(
        jsonStrings(checked.value("problems")),
        QStringList(
            {QStringLiteral(R"(The destination's name is not valid UTF-8: %1\xFF.)").arg(dest.file("out"))}));
    const QJsonObject refused = engine.request(
        "convert",
        makeJob("Kahuna SWS", "1080i50", destination, {{"still", testMedia("STING0001.tga"), "1"}}));
    EXPECT_EQ(refused.value("error").toString(),
              QStringLiteral(R"(Could not create the destination %1\xFF: its name is not valid UTF-8.)")
                  .arg(dest.file("out")));
    EXPECT_FALSE(QFileInfo::exists(dest.file("out" + replaced)));
}
