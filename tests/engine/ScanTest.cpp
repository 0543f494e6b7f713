// "scan" and "sequences_in" on the generated test media and small fixtures.
#include "EngineProcess.h"
#include "JobText.h"
#include "TestFolder.h"
#include "media/StoreWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// "current" is the input type of the rows already listed. The cases in StoreClipsAndInputTypes
// show how it combines with what the new paths hold.
QJsonObject scanArgs(const QStringList &paths, const QString &current = QString())
{
    return QJsonObject {{"paths", QJsonArray::fromStringList(paths)}, {"current", current}};
}

// Only the items are returned, so callers using this helper ignore "inputType" and "skipped".
QJsonArray scanItems(EngineProcess &engine, const QStringList &paths, const QString &current = QString())
{
    return engine.call("scan", scanArgs(paths, current)).value("items").toArray();
}

// A folder holding the three keyed frames, each with a "._" side file of 4096 zero bytes beside it.
void makeSidecarFolder(const TestFolder &folder)
{
    // Each "._" file has a frame's name apart from its prefix, but holds only zeros. A scan that
    // took it for a frame would change the file count or refuse the folder.
    for (const QString &name : {"WIPE_A0001.tga", "WIPE_A0002.tga", "WIPE_A0003.tga"}) {
        folder.copy(testMedia(name), name);
        folder.zeros("._" + name, 4096);
    }
}

// A small clip file of this engine's store format: 2 frames of 4 × 2, keyed, with sound for SWS.
QString writeStoreClip(const TestFolder &folder, const QString &name, StoreHeader::Kind kind)
{
    // These header fields set what a scan reports for the clip: 25 fps from 25/1, the 1080i50
    // standard, and the key.
    StoreHeader header;
    header.kind = kind;
    header.width = 4;
    header.height = 2;
    header.rateNum = 25;
    header.rateDen = 1;
    header.hasKey = true;
    header.clipNumber = 1;
    header.standard = "1080i50";
    header.sourceName = "fixture";
    StoreWriter writer(folder.file(name), header);
    // One frame is 4 × 2 pixels at 4 bytes each, filled with the value 128. The same buffer is
    // appended twice to give two frames.
    const std::vector<uint8_t> frame(4 * 2 * 4, 128);
    writer.appendFrame(frame.data(), 16);
    writer.appendFrame(frame.data(), 16);
    // Only the SWS clip gets sound, as the comment on this helper says. The EIF clip is left with
    // frames alone.
    if (kind == StoreHeader::Kind::sws) {
        const std::vector<int16_t> sound(2 * 1920, 1000);
        writer.appendSound(sound.data(), 1920);
    }
    // finish runs before the path is handed back, so each scan reads a clip that the writer has
    // completed.
    writer.finish();
    return folder.file(name);
}

// Entries whose names are bytes that are not valid UTF-8 (text-based file helpers cannot name them),
// removed again at the end.
class ByteNames
{
public:
    // The folder is kept as encoded bytes, and every path is built by joining bytes, so names that
    // are not valid UTF-8 never pass through QString.
    explicit ByteNames(const QString &folder)
        : m_folder(QFile::encodeName(folder))
    { }
    // Entries are removed newest first. unlink fails on a directory, and rmdir is then tried, so
    // both files and folders made here are removed.
    ~ByteNames()
    {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            if (::unlink(it->constData()) != 0)
                ::rmdir(it->constData());
        }
    }
    // A copy of `source` under the name `name`.
    bool copy(const QString &source, const QByteArray &name)
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        const QByteArray path = m_folder + '/' + name;
        // O_CLOEXEC keeps this descriptor from being inherited by the engine processes that the
        // test starts later.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // The path is recorded as soon as the file exists, so even a failed write is cleaned up by
        // the destructor.
        m_made.push_back(path);
        // A short write counts as a failure, as does a write error that returns -1.
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        // An error from close also fails the copy, even when every byte was written.
        return ::close(fd) == 0 && written;
    }
    bool folder(const QByteArray &name)
    {
        const QByteArray path = m_folder + '/' + name;
        // A folder that could not be made is not recorded, so the destructor never tries to remove
        // something it did not create.
        if (::mkdir(path.constData(), 0755) != 0)
            return false;
        m_made.push_back(path);
        return true;
    }

private:
    QByteArray m_folder;
    std::vector<QByteArray> m_made;
};

// Both files must exist. Tests that need further media check for it themselves.
bool haveTestMedia()
{
    return QFileInfo::exists(testMedia("WIPE_A0003.tga")) && QFileInfo::exists(testMedia("STING0001.tga"));
}
} // namespace

class EngineScan : public ::testing::Test
{
protected:
    // GTEST_SKIP in SetUp skips the test body, so tests in this fixture can assume both media
    // files exist.
    void SetUp() override
    {
        if (!haveTestMedia())
            GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    }
};

// The items come back in the order the paths were given. The sequence is found from its second
// frame, yet its id and path are its first frame.
TEST_F(EngineScan, SequencesAndStillsOfTheTestMedia)
{
    EngineProcess engine;
    const QJsonObject result
        = engine.call("scan", scanArgs({testMedia("STING0001.tga"), testMedia("WIPE_A0002.tga")}));
    const QJsonArray items = result.value("items").toArray();
    ASSERT_EQ(items.size(), 2);

    const QJsonObject still = items[0].toObject();
    EXPECT_EQ(still,
              QJsonObject({{"id", testMedia("STING0001.tga")},
                           {"kind", "still"},
                           {"name", "STING0001.tga"},
                           {"path", testMedia("STING0001.tga")},
                           {"detail", "TGA 320×180 24-bit"},
                           {"frames", 1},
                           {"fps", 0.0},
                           {"fileCount", 1},
                           {"duration", "still"},
                           {"hasAudio", false}}));
    // Any frame of a sequence gives the whole sequence, named after its prefix.
    const QJsonObject sequence = items[1].toObject();
    // Three frames at 25 fps give the duration "00:00:00:03", read as hours, minutes, seconds and
    // frames. The keyed frames are described as 32-bit, while the still is 24-bit.
    EXPECT_EQ(sequence,
              QJsonObject({{"id", testMedia("WIPE_A0001.tga")},
                           {"kind", "sequence"},
                           {"name", "WIPE_A"},
                           {"path", testMedia("WIPE_A0001.tga")},
                           {"detail", "TGA 320×180 32-bit"},
                           {"frames", 3},
                           {"fps", 25.0},
                           {"fileCount", 3},
                           {"duration", "00:00:00:03"},
                           {"hasAudio", false}}));
    // A TGA sequence in the batch gives the input type "to_desk", as it does in the input-type
    // cases below.
    EXPECT_EQ(result.value("inputType").toString(), "to_desk");
    EXPECT_EQ(result.value("hasTgaSeq"), QJsonValue(true));
    EXPECT_EQ(result.value("hasAudio"), QJsonValue(false));
}

// The "._" files are left out, so there are 3 frames, not 6. Each later scan reaches the same
// sequence another way and must return an identical item, id included.
TEST_F(EngineScan, SideFilesNeverCountAndTheSameSequenceKeepsOneId)
{
    TestFolder folder;
    makeSidecarFolder(folder);
    EngineProcess engine;

    const QJsonArray first = scanItems(engine, {folder.path()});
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].toObject().value("fileCount"), QJsonValue(3));
    EXPECT_EQ(first[0].toObject().value("id").toString(), folder.file("WIPE_A0001.tga"));

    // Again, from its first frame, from a later frame, and from the folder and a frame at once.
    EXPECT_EQ(scanItems(engine, {folder.path()}), first);
    EXPECT_EQ(scanItems(engine, {folder.file("WIPE_A0001.tga")}), first);
    EXPECT_EQ(scanItems(engine, {folder.file("WIPE_A0003.tga")}), first);
    EXPECT_EQ(scanItems(engine, {folder.path(), folder.file("WIPE_A0002.tga")}), first);

    // "firsts" holds each sequence's first frame, and "members" holds the frames after it, sorted.
    // "count" is the number of sequences, here 1.
    const QJsonObject sequences = engine.call("sequences_in", QJsonObject {{"folder", folder.path()}});
    EXPECT_EQ(jsonStrings(sequences.value("firsts")), QStringList({folder.file("WIPE_A0001.tga")}));
    EXPECT_EQ(jsonStrings(sequences.value("members")),
              QStringList({folder.file("WIPE_A0002.tga"), folder.file("WIPE_A0003.tga")}));
    EXPECT_EQ(sequences.value("count"), QJsonValue(1));
}

// Names are compared as numbers where they hold digits, so b9 comes before b10. Folder a, holding
// x.tga, comes first, and folder c's two frames come last as one sequence named shot_v2. The
// .hidden folder and notes.txt are left out.
TEST_F(EngineScan, FoldersAreWalkedInNaturalOrderWithSubFolders)
{
    TestFolder folder;
    folder.copy(testMedia("STING0001.tga"), "b10.tga");
    folder.copy(testMedia("STING0001.tga"), "b9.tga");
    folder.makeFolder("a/.hidden");
    folder.copy(testMedia("STING0001.tga"), "a/x.tga");
    folder.copy(testMedia("STING0001.tga"), "a/.hidden/y.tga");
    folder.makeFolder("c");
    folder.copy(testMedia("WIPE_A0001.tga"), "c/shot.v2_01.tga");
    folder.copy(testMedia("WIPE_A0002.tga"), "c/shot.v2_02.tga");
    folder.zeros("notes.txt", 10);
    EngineProcess engine;
    QStringList names;
    for (const QJsonValue &item : scanItems(engine, {folder.path()}))
        names.append(item.toObject().value("name").toString());
    EXPECT_EQ(names, QStringList({"x.tga", "b9.tga", "b10.tga", "shot_v2"}));
}

// Input types by case: one EIF with current "from_sws" gives "mixed_eif_sws". One still alone
// gives "to_sws_only", but with "mov_only" already listed it gives "to_desk". A still with
// "from_sws", or an SWS with "to_desk", gives "mixed_error". With no paths, the current type is
// returned unchanged.
TEST_F(EngineScan, StoreClipsAndInputTypes)
{
    TestFolder folder;
    const QString sws = writeStoreClip(folder, "77.SWS", StoreHeader::Kind::sws);
    const QString eif = writeStoreClip(folder, "0001.eif", StoreHeader::Kind::eif);
    EngineProcess engine;

    const QJsonObject swsItem = scanItems(engine, {sws})[0].toObject();
    EXPECT_EQ(swsItem.value("kind").toString(), "sws");
    EXPECT_EQ(swsItem.value("frames"), QJsonValue(2));
    EXPECT_EQ(swsItem.value("fps"), QJsonValue(25.0));
    EXPECT_EQ(swsItem.value("hasAudio"), QJsonValue(true));
    // The description joins the format, the standard, "key" and "sound" with a middle dot, leaving
    // out whatever the clip does not have.
    EXPECT_EQ(swsItem.value("detail").toString(), "SWS 1080i50 · key · sound");
    EXPECT_EQ(scanItems(engine, {eif})[0].toObject().value("kind").toString(), "eif");

    struct Case
    {
        QStringList paths;
        QString current;
        QString inputType;
    };
    const QString still = testMedia("STING0001.tga");
    const QString sequence = testMedia("WIPE_A0001.tga");
    const QList<Case> cases {
        {{sws}, "", "from_sws"},
        {{eif}, "", "from_eif"},
        {{eif}, "from_sws", "mixed_eif_sws"},
        {{sws, eif}, "", "mixed_eif_sws"},
        {{still}, "", "to_sws_only"},
        {{still}, "mov_only", "to_desk"},
        {{sequence}, "", "to_desk"},
        {{still}, "from_sws", "mixed_error"},
        {{sws}, "to_desk", "mixed_error"},
        {{}, "mov_only", "mov_only"},
        {{}, "", ""},
    };
    // The same engine serves every case, so nothing from an earlier scan may carry over into the
    // next one.
    for (const Case &c : cases) {
        const QJsonObject result = engine.call("scan", scanArgs(c.paths, c.current));
        EXPECT_EQ(result.value("inputType").toString(), c.inputType)
            << c.paths.join(' ').toStdString() << " + " << c.current.toStdString();
        // A refused mix still lists what was scanned.
        EXPECT_EQ(result.value("items").toArray().size(), c.paths.size());
    }
}

// An SWS clip cut short claims no sound it lost: cut among its frames it has lost its sound, which the
// scan's description, its flag and the player then agree on; cut inside its sound it keeps it.
TEST_F(EngineScan, ACutShortStoreClipClaimsNoSoundItLost)
{
    TestFolder folder;
    const QString whole = writeStoreClip(folder, "77.SWS", StoreHeader::Kind::sws);
    // The two frames take 2 × 4 × 2 × 4 = 64 bytes, so the sound starts 64 bytes after the header.
    const int64_t soundStart = StoreHeader::bytes + 2 * 4 * 2 * 4;
    struct Case
    {
        int64_t bytes;
        QString detail;
        bool hasAudio;
    };
    // At header + 48 the cut falls inside the frames, and at header + 64 it falls just before the
    // sound. Both lose the sound. At header + 164 the cut falls inside the sound, which is kept.
    const QList<Case> cases {
        {StoreHeader::bytes + 48, "SWS 1080i50 · key", false},
        {soundStart, "SWS 1080i50 · key", false},
        {soundStart + 100, "SWS 1080i50 · key · sound", true},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        // Each copy is named after its byte count, so each case scans its own file.
        const QString cut = folder.truncatedCopy(whole, QStringLiteral("%1.SWS").arg(c.bytes), c.bytes);
        const QJsonObject item = scanItems(engine, {cut})[0].toObject();
        EXPECT_EQ(item.value("detail").toString().toStdString(), c.detail.toStdString());
        EXPECT_EQ(item.value("hasAudio"), QJsonValue(c.hasAudio));
        // The player must agree with the scan about sound for each cut.
        const QJsonObject opened = engine.call("player_open", {{"path", cut}, {"slots", 2}});
        EXPECT_EQ(opened.value("hasAudio"), QJsonValue(c.hasAudio));
    }
}

// The three inputs are a 0-byte TGA, 600 zero bytes named as an SWS clip, and a path with no file
// behind it.
TEST_F(EngineScan, BadInputIsSkippedOrRefusedAndTheEngineGoesOn)
{
    TestFolder folder;
    const QString empty = folder.zeros("EMPTY0001.tga", 0);
    const QString brokenSws = folder.zeros("12.SWS", 600);
    const QString vanished = folder.file("gone");
    EngineProcess engine;

    QJsonObject reply = engine.request("scan", scanArgs({empty}));
    EXPECT_EQ(reply.value("ok"), QJsonValue(false));
    EXPECT_TRUE(reply.value("error").toString().startsWith("Nothing there can be converted: EMPTY0001.tga."))
        << reply.value("error").toString().toStdString();

    // With two unusable inputs, the error names only the first and counts the others: "(and 1
    // more)".
    reply = engine.request("scan", scanArgs({vanished, brokenSws}));
    EXPECT_TRUE(
        reply.value("error").toString().startsWith("Nothing there can be converted: gone (and 1 more)."))
        << reply.value("error").toString().toStdString();

    reply = engine.request("scan", scanArgs({brokenSws}));
    EXPECT_TRUE(reply.value("error").toString().contains("12.SWS is not an SWS clip this engine can read."))
        << reply.value("error").toString().toStdString();

    // With rows already listed a stray file does not block the batch.
    QJsonObject result = engine.call("scan", scanArgs({empty, vanished}, "to_desk"));
    EXPECT_TRUE(result.value("items").toArray().isEmpty());
    EXPECT_EQ(result.value("inputType").toString(), "to_desk");

    // A folder with broken files and one good still gives the still.
    folder.copy(testMedia("STING0001.tga"), "good.tga");
    const QJsonArray items = scanItems(engine, {folder.path()});
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toObject().value("name").toString(), "good.tga");

    // After all the refusals, the same engine must still answer a ping.
    EXPECT_EQ(engine.call("ping").value("pong"), QJsonValue(true));
}

// The clip's 50 frames at 25 fps give "00:00:02:00". The two pictures are a PNG and a JPEG with an
// upper-case extension.
TEST_F(EngineScan, ClipsAndPictures)
{
    if (!QFileInfo::exists(testMedia("BUG_ANIM.mov")))
        GTEST_SKIP() << "BUG_ANIM.mov missing";
    TestFolder folder;
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder.file("card.png")));
    ASSERT_TRUE(picture.save(folder.file("card.JPG"), "JPEG"));
    EngineProcess engine;

    QJsonObject result = engine.call("scan", scanArgs({testMedia("BUG_ANIM.mov")}));
    const QJsonObject clip = result.value("items").toArray()[0].toObject();
    EXPECT_EQ(clip.value("kind").toString(), "clip");
    EXPECT_EQ(clip.value("frames"), QJsonValue(50));
    EXPECT_EQ(clip.value("fps"), QJsonValue(25.0));
    EXPECT_EQ(clip.value("fileCount"), QJsonValue(1));
    EXPECT_EQ(clip.value("duration").toString(), "00:00:02:00");
    EXPECT_EQ(clip.value("hasAudio"), QJsonValue(true));
    EXPECT_TRUE(clip.value("detail").toString().contains("320×180"));
    // A clip alone gives "mov_only", and its sound makes the batch's "hasAudio" true.
    EXPECT_EQ(result.value("inputType").toString(), "mov_only");
    EXPECT_EQ(result.value("hasAudio"), QJsonValue(true));

    const QJsonArray stills = scanItems(engine, {folder.path()});
    ASSERT_EQ(stills.size(), 2);
    for (const QJsonValue &value : stills) {
        const QJsonObject still = value.toObject();
        EXPECT_EQ(still.value("kind").toString(), "still");
        EXPECT_EQ(still.value("frames"), QJsonValue(1));
        EXPECT_EQ(still.value("fps"), QJsonValue(0.0));
        EXPECT_EQ(still.value("duration").toString(), "still");
        EXPECT_EQ(still.value("hasAudio"), QJsonValue(false));
    }

    // A clip cut short is refused with its name and the reason.
    const QString cut = folder.truncatedCopy(testMedia("BUG_ANIM.mov"), "BUG_CUT.mov", 4096);
    const QJsonObject reply = engine.request("scan", scanArgs({cut}));
    EXPECT_EQ(reply.value("ok"), QJsonValue(false));
    const QString error = reply.value("error").toString();
    EXPECT_TRUE(error.startsWith("Nothing there can be converted: BUG_CUT.mov. BUG_CUT.mov"))
        << error.toStdString();
    EXPECT_FALSE(error.contains('\n'));
    EXPECT_EQ(engine.call("ping").value("pong"), QJsonValue(true));
}

// Movie files in containers other than QuickTime's (AVI, Matroska, WebM, MPEG-TS) are clips like any
// other, given alone or found in a folder, whatever the case of their extension.
TEST_F(EngineScan, ClipsInEveryContainerAreAddedAsClips)
{
    // All three sources are required, while the AVI source is optional and added only when it
    // exists. Extensions of mixed case check that matching ignores case.
    const QStringList sources {"SEEK_OPEN_GOP.ts", "INTRA_REFRESH_50.mkv", "HIDDEN_VP9.mkv"};
    for (const QString &name : sources) {
        if (!QFileInfo::exists(testMedia(name)))
            GTEST_SKIP() << name.toStdString() << " missing";
    }
    TestFolder folder;
    folder.copy(testMedia("SEEK_OPEN_GOP.ts"), "a.ts");
    folder.copy(testMedia("INTRA_REFRESH_50.mkv"), "b.MKV");
    folder.copy(testMedia("HIDDEN_VP9.mkv"), "c.webm");
    QStringList names {"a.ts", "b.MKV", "c.webm"};
    if (QFileInfo::exists(testMedia("XVID_50.avi"))) {
        folder.copy(testMedia("XVID_50.avi"), "d.avi");
        names.append("d.avi");
    }
    EngineProcess engine;

    // Items follow the names' order, so item i is checked against names[i].
    const QJsonObject result = engine.call("scan", scanArgs({folder.path()}));
    EXPECT_EQ(result.value("inputType").toString(), "mov_only");
    const QJsonArray items = result.value("items").toArray();
    ASSERT_EQ(items.size(), names.size()) << QJsonDocument(result).toJson().toStdString();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QJsonObject clip = items[i].toObject();
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(clip.value("path").toString(), folder.file(names[i]));
        EXPECT_EQ(clip.value("kind").toString(), "clip");
        // Only lower bounds are checked, since the exact counts belong to the test media.
        EXPECT_GT(clip.value("frames").toInt(), 20);
        EXPECT_GT(clip.value("fps").toDouble(), 0.0);
    }
    const QJsonArray alone = scanItems(engine, {folder.file("b.MKV")});
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0].toObject().value("kind").toString(), "clip");
}

// Usable files become items. The rest go to "skipped" with their paths in the order they were
// given, each with a one-line reason that names the file.
TEST_F(EngineScan, WhatCouldNotBeUsedIsListedWithItsReason)
{
    if (!QFileInfo::exists(testMedia("BUG_ANIM.mov")))
        GTEST_SKIP() << "BUG_ANIM.mov missing";
    TestFolder folder;
    const QString good = folder.copy(testMedia("STING0001.tga"), "good.tga");
    const QString cut = folder.truncatedCopy(testMedia("BUG_ANIM.mov"), "CUT.mov", 4096);
    const QString empty = folder.zeros("EMPTY.tga", 0);
    EngineProcess engine;

    QJsonObject result = engine.call("scan", scanArgs({good, cut, empty}));
    ASSERT_EQ(result.value("items").toArray().size(), 1);
    EXPECT_EQ(result.value("items").toArray()[0].toObject().value("path").toString(), good);
    QJsonArray skipped = result.value("skipped").toArray();
    ASSERT_EQ(skipped.size(), 2);
    const QStringList paths {cut, empty};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject entry = skipped[i].toObject();
        EXPECT_EQ(entry.value("path").toString(), paths[i]);
        const QString reason = entry.value("reason").toString();
        EXPECT_TRUE(reason.contains(QFileInfo(paths[i]).fileName())) << reason.toStdString();
        EXPECT_FALSE(reason.contains('\n'));
    }

    // A folder gives the same, once each even when a file in it is given too; hidden side files and
    // other kinds of files are passed over without a word.
    folder.zeros("._good.tga", 4096);
    folder.zeros("notes.txt", 10);
    // CUT.mov is in the folder and is also given alone, yet it is listed once. Within the folder,
    // CUT.mov comes before EMPTY.tga by name.
    result = engine.call("scan", scanArgs({folder.path(), cut}));
    EXPECT_EQ(result.value("items").toArray().size(), 1);
    skipped = result.value("skipped").toArray();
    ASSERT_EQ(skipped.size(), 2);
    EXPECT_EQ(skipped[0].toObject().value("path").toString(), cut);
    EXPECT_EQ(skipped[1].toObject().value("path").toString(), empty);

    // Nothing skipped: no key. Nothing usable with rows listed: the reply still says why.
    EXPECT_FALSE(engine.call("scan", scanArgs({good})).contains("skipped"));
    result = engine.call("scan", scanArgs({empty}, "to_desk"));
    EXPECT_TRUE(result.value("items").toArray().isEmpty());
    EXPECT_EQ(result.value("skipped").toArray().size(), 1);
}

TEST_F(EngineScan, NamesThatAreNotUtf8AreRefusedNamingThemAndNeverTakenForAnother)
{
    // "z\xff.tga" and "z\xef\xbf\xbd.tga" read alike once the stray byte is replaced; only the
    // second is valid UTF-8. Likewise two frames that would form one sequence only as text.
    TestFolder folder;
    // ByteNames removes these entries when the test ends, before TestFolder removes the folder
    // itself.
    ByteNames names(folder.path());
    const QString still = testMedia("STING0001.tga");
    ASSERT_TRUE(names.copy(testMedia("BUG_ANIM.mov"), "clip\xff.mov"));
    ASSERT_TRUE(names.copy(still, "z\xff.tga"));
    ASSERT_TRUE(names.copy(still, "z\xef\xbf\xbd.tga"));
    ASSERT_TRUE(names.copy(still, "s\xff_0001.tga"));
    ASSERT_TRUE(names.copy(still, "s\xef\xbf\xbd_0002.tga"));
    ASSERT_TRUE(names.copy(still, "notes\xff.txt"));
    ASSERT_TRUE(names.folder("sub\xfe"));
    // This holds the text that the valid-name bytes decode to, so paths can be built as the engine
    // receives them.
    const QString replaced = QString::fromUtf8("\xef\xbf\xbd");
    EngineProcess engine;

    // Only the valid-name frame is kept, and it is kept as a still: its would-be partner has an
    // invalid name and is refused, so no sequence forms. notes\xff.txt is passed over without an
    // entry.
    const QJsonObject result = engine.call("scan", scanArgs({folder.path()}));
    QStringList items;
    for (const QJsonValue &item : result.value("items").toArray())
        items.append(item.toObject().value("path").toString().section(u'/', -1) + u' '
                     + item.toObject().value("kind").toString());
    EXPECT_EQ(items, QStringList({"s" + replaced + "_0002.tga still"}));
    QStringList skipped;
    for (const QJsonValue &entry : result.value("skipped").toArray())
        skipped.append(entry.toObject().value("path").toString().section(u'/', -1) + u' '
                       + entry.toObject().value("reason").toString());
    // Invalid bytes are shown as \xFF-style escapes. The valid twin of z\xFF.tga is refused as
    // well, because the two names read the same.
    EXPECT_EQ(skipped,
              QStringList({R"(clip\xFF.mov Could not read clip\xFF.mov: its name is not valid UTF-8.)",
                           R"(s\xFF_0001.tga Could not read s\xFF_0001.tga: its name is not valid UTF-8.)",
                           R"(sub\xFE Could not read sub\xFE: its name is not valid UTF-8.)",
                           R"(z\xFF.tga Could not read z\xFF.tga: its name is not valid UTF-8.)",
                           "z" + replaced + ".tga Could not read z" + replaced
                               + R"(.tga: its folder also holds z\xFF.tga, whose name is not valid UTF-8 )"
                                 "and reads the same."}))
        << skipped.join(u'\n').toStdString();

    // Given as text, as a name with stray bytes reads once they are replaced: never taken for the
    // file whose bytes that text spells, nor for a missing file.
    const QString twin = folder.file("z" + replaced + ".tga");
    // Opening the twin by its text path is refused in the player with the same reason as in the
    // scan.
    EXPECT_EQ(
        engine.request("player_open", {{"path", twin}, {"slots", 2}}).value("error").toString(),
        "Could not read z" + replaced
            + R"(.tga: its folder also holds z\xFF.tga, whose name is not valid UTF-8 and reads the same.)");
    const QString alone = folder.file("clip" + replaced + ".mov");
    // No file exists under this text. Its reason still names the invalid-byte file that reads the
    // same, rather than reporting a missing file.
    const QJsonObject given = engine.call("scan", scanArgs({alone}, "to_desk"));
    EXPECT_EQ(given.value("skipped").toArray()[0].toObject().value("reason").toString(),
              R"(Could not read clip\xFF.mov: its name is not valid UTF-8.)");

    // The valid frame plays alone, as it scanned: the other is no frame of its sequence.
    const QJsonObject clip
        = engine.call("player_open", {{"path", folder.file("s" + replaced + "_0002.tga")}, {"slots", 2}});
    // The player opens the valid frame as a single TGA frame, matching the scan. "sequences_in"
    // finds no sequence in the folder.
    EXPECT_EQ(clip.value("frames"), QJsonValue(1));
    EXPECT_EQ(clip.value("kind").toString(), "tga");
    EXPECT_EQ(engine.call("sequences_in", {{"folder", folder.path()}}).value("count"), QJsonValue(0));
}

// A folder that does not exist gives empty lists and a count of 0 rather than an error. Neither it
// nor its parent "not" is created.
TEST(EngineSequencesIn, MissingFolderHasNoneAndIsNotMade)
{
    TestFolder folder;
    const QString missing = folder.file("not/here");
    EngineProcess engine;
    const QJsonObject result = engine.call("sequences_in", QJsonObject {{"folder", missing}});
    EXPECT_EQ(result, QJsonObject({{"firsts", QJsonArray()}, {"members", QJsonArray()}, {"count", 0}}));
    EXPECT_FALSE(QFileInfo::exists(folder.file("not")));
}
