#include "convert/ConvertRun.h"
#include "ConvertFixtures.h"
#include "Orvane/engine/OutputFormat.h"
#include "TestFolder.h"
#include "convert/LeftoverRecovery.h"
#include "convert/RowConversion.h"
#include "convert/RunLog.h"
#include "convert/TgaFolderOutput.h"
#include "core/CommandError.h"
#include "media/MediaSource.h"
#include "media/StoreReader.h"
#include "media/TgaReader.h"
#include "media/TgaWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ConvertFixtures::path;

struct Outcome
{
    QJsonObject reply;
    QList<QJsonObject> events;
};

Outcome convert(const QJsonObject &job, RecordingSink &sink, const std::atomic<bool> &cancelled)
{
    Outcome outcome;
    outcome.reply = runConvert(job, sink, cancelled);
    outcome.events = sink.events();
    return outcome;
}

Outcome convert(const QJsonObject &job)
{
    RecordingSink sink;
    std::atomic<bool> cancelled {false};
    return convert(job, sink, cancelled);
}

QStringList logFiles(const QString &dest)
{
    return QDir(dest).entryList({"Orvane_Log_*.txt"}, QDir::Files);
}

// Nothing half-written is left: no hidden entry besides what the test put there.
void expectNoPartials(const QString &dest)
{
    for (const QString &name : entriesOf(dest))
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
}

std::vector<uint8_t> frameOf(MediaSource &source, int64_t index)
{
    const SourceInfo &info = source.info();
    std::vector<uint8_t> pixels(size_t(info.width) * info.height * 4);
    source.readFrame(index, pixels.data(), int64_t(info.width) * 4);
    return pixels;
}

struct FormatCase
{
    QString format;
    QString number;
    QString output; // name in dest
    bool folder;
    int width, height;
    int64_t frames;
    bool sound;
};

TEST(ConvertRun, WritesEveryFormatFromAKeyedClipWithSound)
{
    // 4 frames at 25 fps into 720p50 (or MOV at 50 fps): every frame shown twice.
    const QList<FormatCase> cases {
        {"Kahuna SWS", "12", "12.SWS", false, 1280, 720, 8, true},
        {"K-Frame EIF", "3", "0003.eif", false, 1280, 720, 8, false},
        {"K-Frame TGA", "", "keyed", true, 1280, 720, 8, false},
        {"Sony TGA", "bug1", "BUG1", true, 1280, 720, 8, false},
        {"TGA Sequence", "", "keyed", true, 1280, 720, 8, false},
        {"QuickTime MOV", " ", "keyed.mov", false, 48, 36, 8, true},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        QTemporaryDir dest;
        QJsonObject job
            = makeJob(c.format, "720p50", dest.path() + "/out", {{"clip", path("keyed.mov"), c.number}});
        job["movFPS"] = "50";
        const Outcome outcome = convert(job);

        EXPECT_EQ(outcome.reply["converted"].toInt(), 1);
        EXPECT_EQ(outcome.reply["failed"].toInt(), 0);
        EXPECT_EQ(outcome.reply["cancelled"].toBool(true), false);

        // Events: progress 0 of 1, a log line, converting, done with the output, progress 1 of 1.
        ASSERT_GE(outcome.events.size(), 5);
        EXPECT_EQ(outcome.events[0], (QJsonObject {{"event", "progress"}, {"done", 0}, {"total", 1}}));
        EXPECT_EQ(outcome.events[1]["event"], "log");
        EXPECT_EQ(outcome.events[2],
                  (QJsonObject {{"event", "item"}, {"id", "row1"}, {"status", "converting"}}));
        const QJsonObject done = outcome.events[3];
        const QString outputPath = dest.path() + "/out/" + c.output;
        EXPECT_EQ(done["status"], "done");
        EXPECT_EQ(done["path"].toString(), outputPath);
        EXPECT_EQ(done["isFolder"].toBool(), c.folder);
        EXPECT_TRUE(done["detail"].toString().startsWith(QStringLiteral("%1 frames").arg(c.frames)))
            << done["detail"].toString().toStdString();
        EXPECT_EQ(outcome.events[4], (QJsonObject {{"event", "progress"}, {"done", 1}, {"total", 1}}));

        // The output reads back as the engine's own player would open it.
        std::unique_ptr<MediaSource> back = MediaSource::open(outputPath);
        const SourceInfo &info = back->info();
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_TRUE(info.hasKey);
        EXPECT_EQ(info.hasAudio, c.sound);
        if (c.width == 1280) {
            // 4:3 into 16:9: transparent pillar bars beside a partly keyed picture.
            const std::vector<uint8_t> frame = frameOf(*back, 0);
            EXPECT_EQ(frame[3], 0);
            const size_t middle = (size_t(360) * 1280 + 640) * 4;
            EXPECT_GT(frame[middle + 3], 20);
            EXPECT_LT(frame[middle + 3], 250);
        }
        EXPECT_EQ(logFiles(dest.path() + "/out").size(), 1);
        expectNoPartials(dest.path() + "/out");
    }
}

TEST(ConvertRun, NamesTgaFramesPerFormatAndDropsTheKeyWhenAsked)
{
    struct Case
    {
        QString format;
        QString number;
        QString folder;
        QString firstFrame;
        QString lastFrame;
    };
    const QList<Case> cases {
        {"TGA Sequence", "", "WIPE_A", "WIPE_A_0001.tga", "WIPE_A_0003.tga"},
        {"K-Frame TGA", "", "WIPE_A", "WIPE_A_00001.tga", "WIPE_A_00003.tga"},
        {"Sony TGA", "wipe", "WIPE", "WIPE0001.tga", "WIPE0003.tga"},
        // Circled letters are letters, upper-cased like any other.
        {"Sony TGA",
         "\u24d0\u24d1\u24d2\u24d3",
         "\u24b6\u24b7\u24b8\u24b9",
         "\u24b6\u24b7\u24b8\u24b90001.tga",
         "\u24b6\u24b7\u24b8\u24b90003.tga"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        QTemporaryDir dest;
        QJsonObject job = makeJob(
            c.format, "1080i50", dest.path(), {{"sequence", path("WIPE_A0001.tga"), c.number, "WIPE_A"}});
        job["ignoreKey"] = true;
        job["fieldOrder"] = "BFF";
        const Outcome outcome = convert(job);
        ASSERT_EQ(outcome.reply["converted"].toInt(), 1)
            << QJsonDocument(outcome.reply).toJson().toStdString();

        const QString folder = dest.path() + '/' + c.folder;
        EXPECT_EQ(entriesOf(folder),
                  (QStringList {c.firstFrame, QString(c.firstFrame).replace("1.tga", "2.tga"), c.lastFrame}));
        const TgaInfo header = TgaReader::readHeader(folder + '/' + c.firstFrame);
        EXPECT_EQ(header.width, 1920);
        EXPECT_EQ(header.height, 1080);
        EXPECT_EQ(header.bitsPerPixel, 24);
        EXPECT_FALSE(header.hasKey);
        // Without a key the bars are opaque black.
        std::vector<uint8_t> pixels(1920 * 1080 * 4), scratch;
        TgaReader::readImage(folder + '/' + c.firstFrame, pixels.data(), 1920 * 4, scratch);
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(pixels[3], 255);
    }
}

TEST(ConvertRun, SwsClipCarriesFlagsAndSoundAndConvertsBackOut)
{
    QTemporaryDir dest;
    QJsonObject job = makeJob("Kahuna SWS", "1080i50", dest.path(), {{"clip", path("keyed.mov"), "77"}});
    job["autoPlay"] = true;
    job["loopPlay"] = true;
    ASSERT_EQ(convert(job).reply["converted"].toInt(), 1);

    const QString sws = dest.path() + "/77.SWS";
    StoreReader reader(sws);
    const StoreHeader &header = reader.header();
    EXPECT_EQ(header.clipNumber, 77);
    EXPECT_TRUE(header.autoPlay);
    EXPECT_TRUE(header.loopPlay);
    EXPECT_EQ(header.scan, 1);
    EXPECT_EQ(header.standard, "1080i50");
    EXPECT_EQ(header.frames, 4); // 25 fps source into 25 frames per second: frames kept
    EXPECT_TRUE(header.hasKey);
    EXPECT_TRUE(reader.hasSound());
    int64_t soundFrames = 0;
    reader.readSound([&](const int16_t *, int64_t n) {
        soundFrames += n;
        return true;
    });
    EXPECT_NEAR(double(soundFrames), 0.16 * 48000, 48000 * 0.03);

    // And back out of the desk: to a MOV with key and sound, and to an EIF without sound.
    QTemporaryDir back;
    const Outcome mov
        = convert(makeJob("QuickTime MOV", "1080i50", back.path(), {{"sws", sws, "", "77.SWS"}}));
    ASSERT_EQ(mov.reply["converted"].toInt(), 1);
    std::unique_ptr<MediaSource> clip = MediaSource::open(back.path() + "/77.mov");
    EXPECT_EQ(clip->info().frames, 4);
    EXPECT_EQ(clip->info().width, 1920);
    EXPECT_EQ(clip->info().height, 1080);
    EXPECT_TRUE(clip->info().hasKey);
    EXPECT_TRUE(clip->info().hasAudio);

    const Outcome eif
        = convert(makeJob("K-Frame EIF", "1080i50", back.path(), {{"sws", sws, "5", "77.SWS"}}));
    ASSERT_EQ(eif.reply["converted"].toInt(), 1);
    StoreReader eifReader(back.path() + "/0005.eif");
    EXPECT_EQ(eifReader.header().kind, StoreHeader::Kind::eif);
    EXPECT_EQ(eifReader.frames(), 4);
    EXPECT_FALSE(eifReader.hasSound());
}

TEST(ConvertRun, MovKeepsTheSourceSizeAndTakesTheChosenRateAndFieldOrder)
{
    QTemporaryDir dest;
    QJsonObject job = makeJob(
        "QuickTime MOV", "1080i50", dest.path(), {{"sequence", path("WIPE_A0001.tga"), "Wipe", "WIPE_A"}});
    job["tgaInterlaced"] = true;
    job["fieldOrder"] = "BFF";
    job["movFPS"] = "29.97";
    job["ignoreKey"] = true;
    ASSERT_EQ(convert(job).reply["converted"].toInt(), 1);

    std::unique_ptr<MediaSource> mov = MediaSource::open(dest.path() + "/Wipe.mov");
    const SourceInfo &info = mov->info();
    EXPECT_EQ(info.frames, 3); // a sequence's frames are kept one for one
    EXPECT_EQ(info.width, 24);
    EXPECT_EQ(info.height, 18);
    EXPECT_EQ(info.rateNum * 1001, info.rateDen * 30000);
    EXPECT_EQ(info.scan, 2);
    EXPECT_FALSE(info.hasKey);
    EXPECT_FALSE(info.hasAudio);
}

TEST(ConvertRun, EveryOutputFrameShowsItsOwnSourceFrameInOrder)
{
    // Ten frames, each with its number in its colour, read by several readers at once and doubled to
    // 50 fps: output frame i must show source frame i / 2, in the store files and the TGA folder alike.
    QTemporaryDir source;
    for (int n = 0; n < 10; ++n) {
        const std::vector<uint8_t> frame(16 * 9 * 4, uint8_t(20 + n * 20));
        TgaWriter::write(source.path() + QStringLiteral("/COUNT%1.tga").arg(n + 1, 4, 10, QChar('0')),
                         frame.data(),
                         16,
                         9,
                         16 * 4,
                         false);
    }
    const QString first = source.path() + "/COUNT0001.tga";
    const QList<std::pair<QString, QString>> outputs {
        {"Kahuna SWS", "4.SWS"}, {"K-Frame EIF", "0004.eif"}, {"TGA Sequence", "COUNT"}};
    for (const auto &[format, output] : outputs) {
        SCOPED_TRACE(format.toStdString());
        QTemporaryDir dest;
        ASSERT_EQ(convert(makeJob(format, "720p50", dest.path(), {{"sequence", first, "4", "COUNT"}}))
                      .reply["converted"]
                      .toInt(),
                  1);
        std::unique_ptr<MediaSource> back = MediaSource::open(dest.path() + '/' + output);
        ASSERT_EQ(back->info().frames, 20);
        for (int64_t i = 0; i < 20; ++i) {
            const std::vector<uint8_t> pixels = frameOf(*back, i);
            EXPECT_NEAR(pixels[(360 * 1280 + 640) * 4], 20 + (i / 2) * 20, 1) << "frame " << i;
        }
    }
}

TEST(ConvertRun, ABadRowFailsAloneAndTheRunGoesOn)
{
    QTemporaryDir dest;
    const QJsonObject job = makeJob("Kahuna SWS",
                                    "720p50",
                                    dest.path(),
                                    {{"clip", path("keyed.mov"), "1", "", "good"},
                                     {"clip", path("missing.mov"), "2", "", "missing"},
                                     {"clip", path("keyed.mov"), "0", "", "unnamed"},
                                     {"clip", path("keyed.mov"), "01", "", "twice"},
                                     {"still", path("plain.png"), "3", "", "still"}});
    RecordingSink sink;
    std::atomic<bool> cancelled {false};
    const Outcome outcome = convert(job, sink, cancelled);
    EXPECT_EQ(outcome.reply["converted"].toInt(), 2);
    EXPECT_EQ(outcome.reply["failed"].toInt(), 3);
    EXPECT_EQ(outcome.reply["cancelled"].toBool(true), false);
    EXPECT_EQ(outcome.reply["problems"].toArray().size(), 3);

    auto lastOf = [&](const char *id) { return sink.itemsOf(id).last(); };
    EXPECT_EQ(lastOf("good")["status"], "done");
    EXPECT_EQ(lastOf("missing")["status"], "error");
    const QString reason = lastOf("missing")["message"].toString();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(reason.contains('\n'));
    EXPECT_EQ(lastOf("unnamed")["message"], "needs a name");
    EXPECT_EQ(lastOf("twice")["message"], "duplicate: 1.SWS is already written by an earlier row");
    EXPECT_EQ(lastOf("still")["status"], "done");

    // A still gives one frame, and its chip keeps "frames" plural; a progress event follows every row.
    EXPECT_EQ(StoreReader(dest.path() + "/3.SWS").frames(), 1);
    EXPECT_TRUE(lastOf("still")["detail"].toString().startsWith(QStringLiteral("1 frames · ")))
        << lastOf("still")["detail"].toString().toStdString();
    int progressEvents = 0;
    for (const QJsonObject &event : outcome.events)
        progressEvents += event["event"] == "progress";
    EXPECT_EQ(progressEvents, 6);
    EXPECT_EQ(entriesOf(dest.path()).filter(".SWS"), (QStringList {"1.SWS", "3.SWS"}));
    expectNoPartials(dest.path());

    // The log names the failure and the job's settings.
    const QStringList logs = logFiles(dest.path());
    ASSERT_EQ(logs.size(), 1);
    QFile log(dest.path() + '/' + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("Format: Kahuna SWS"));
    EXPECT_TRUE(text.contains("Could not convert missing.mov"));
    EXPECT_TRUE(text.contains("Wrote 3.SWS (1 frames).")) << text.toStdString();
}

TEST(ConvertRun, AnExistingOutputIsReplacedOnlyByACompleteNewOne)
{
    QTemporaryDir dest;
    auto writeJunk = [](const QString &file) {
        QFile junk(file);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("old");
    };
    writeJunk(dest.path() + "/1.SWS");
    writeJunk(dest.path() + "/2.SWS");
    // An earlier output of more frames.
    ASSERT_TRUE(QDir(dest.path()).mkdir("keyed"));
    for (int frame = 1; frame <= 10; ++frame)
        writeJunk(dest.path() + QStringLiteral("/keyed/keyed_%1.tga").arg(frame, 4, 10, QChar('0')));

    const Outcome sws = convert(makeJob("Kahuna SWS",
                                        "720p50",
                                        dest.path(),
                                        {{"clip", path("keyed.mov"), "1"}, {"clip", path("gone.mov"), "2"}}));
    EXPECT_EQ(sws.reply["converted"].toInt(), 1);
    EXPECT_EQ(StoreReader(dest.path() + "/1.SWS").frames(), 8);
    // The failed row leaves the old file as it was.
    QFile old(dest.path() + "/2.SWS");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");

    const Outcome tga
        = convert(makeJob("TGA Sequence", "720p50", dest.path(), {{"clip", path("keyed.mov"), ""}}));
    EXPECT_EQ(tga.reply["converted"].toInt(), 1);
    const QStringList frames = entriesOf(dest.path() + "/keyed");
    EXPECT_EQ(frames.size(), 8);
    EXPECT_FALSE(frames.contains("keyed_0009.tga"));
    expectNoPartials(dest.path());
}

TEST(ConvertRun, NamesNearTheLengthLimitAreWrittenAndReplaced)
{
    // Output names of 240 bytes fit a folder entry, but not behind a hidden prefix: the temporaries
    // must still be made, and an existing folder of that name replaced.
    QTemporaryDir dest;
    const QString base = QString(236, u'L') + QString::fromUtf8("\xc3\xa9\xc3\xa9"); // 240 bytes
    const QString clip = dest.path() + "/src/" + base + ".mov";
    ASSERT_TRUE(QDir(dest.path()).mkpath("src"));
    ASSERT_TRUE(QFile::copy(path("keyed.mov"), clip));
    ASSERT_TRUE(QDir(dest.path()).mkpath("out/" + base));

    const Outcome mov
        = convert(makeJob("QuickTime MOV", "1080i50", dest.path() + "/out", {{"clip", clip, ""}}));
    EXPECT_EQ(mov.reply["converted"].toInt(), 1)
        << mov.reply["problems"].toArray().first().toString().toStdString();
    EXPECT_TRUE(QFileInfo(dest.path() + "/out/" + base + ".mov").isFile());

    const Outcome tga
        = convert(makeJob("TGA Sequence", "720p50", dest.path() + "/out", {{"clip", clip, ""}}));
    EXPECT_EQ(tga.reply["converted"].toInt(), 1)
        << tga.reply["problems"].toArray().first().toString().toStdString();
    EXPECT_EQ(entriesOf(dest.path() + "/out/" + base).size(), 8);
    expectNoPartials(dest.path() + "/out");
}

TEST(ConvertRun, AFrameFolderThatLostFramesWhileWritingIsNotFinished)
{
    // A frame taken out of the folder during the row, or put back as a link to a file elsewhere: the
    // folder must not then pass as a complete output. The writer works on its own copy of the folder's
    // descriptor, so the one handed over may be closed once it is made.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link in its place" : "removed");
        QTemporaryDir dest;
        QTemporaryDir elsewhere;
        const QString other = elsewhere.path() + "/other.tga";
        QFile(other).open(QIODevice::WriteOnly);
        const int dirFd
            = ::open(QFile::encodeName(dest.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dirFd, 0);
        OutputSpec spec;
        spec.fd = dirFd;
        spec.name = "F";
        spec.frameBase = "F_";
        spec.frames = 3;
        spec.keyed = true;
        TgaFolderOutput output(spec);
        ::close(dirFd);
        const Picture picture {4, 2, std::vector<uint8_t>(32, 128)};
        for (int64_t index = 0; index < 3; ++index)
            output.writeFrame(index, picture);
        EXPECT_NO_THROW(output.finish());
        ASSERT_TRUE(QFile::remove(dest.path() + "/F_0002.tga"));
        if (linked) {
            ASSERT_TRUE(QFile::link(other, dest.path() + "/F_0002.tga"));
        }
        EXPECT_THROW(output.finish(), CommandError);
    }
}

TEST(ConvertRun, TheLogNamesOfOneSecondNeverRunOutAndSortInTheOrderOfTheRuns)
{
    const QDateTime started(QDate(2026, 1, 2), QTime(3, 4, 5));
    QStringList names;
    for (const int64_t n : {1, 2, 9, 10, 99, 100, 101, 999, 1000, 9999, 10000, 123456789})
        names.append(RunLog::fileName(started, n));
    EXPECT_EQ(names[1], "Orvane_Log_20260102-030405_02.txt");
    EXPECT_EQ(names[5], "Orvane_Log_20260102-030405_99_100.txt");
    EXPECT_EQ(names[8], "Orvane_Log_20260102-030405_99_999_1000.txt");
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, names);
    EXPECT_LT(names.last(), RunLog::fileName(started.addSecs(1), 1));
}

TEST(ConvertRun, AFullDiskFailsAFileOutputWithItsReason)
{
    // The writers write into the descriptor they are handed; one that takes no more bytes fails the
    // row with the output's name and the system's reason, never as a finished output.
    const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    for (const auto &[format, name] : {std::pair {"QuickTime MOV", "keyed.mov"}, {"Kahuna SWS", "1.SWS"}}) {
        SCOPED_TRACE(format);
        QJsonObject args = makeJob(format, "720p50", QDir::tempPath(), {{"clip", path("keyed.mov"), "1"}});
        const ConvertJob job = ConvertJob::fromArgs(args);
        std::atomic<bool> cancelled {false};
        try {
            RowConversion::run(job, job.rows.first(), name, full, cancelled);
            ADD_FAILURE() << "the output was finished";
        } catch (const CommandError &error) {
            EXPECT_TRUE(error.text().startsWith(QStringLiteral("Could not write %1: ").arg(name)))
                << error.text().toStdString();
            EXPECT_TRUE(error.text().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                << error.text().toStdString();
        }
    }
    ::close(full);
}

TEST(ConvertRun, NeverReplacesItsOwnSource)
{
    // A sequence converted into the folder its frames live in, and a clip written over itself.
    QTemporaryDir dest;
    ASSERT_TRUE(QDir(dest.path()).mkdir("WIPE_A"));
    for (const QString frame : {"WIPE_A0001.tga", "WIPE_A0002.tga", "WIPE_A0003.tga"})
        ASSERT_TRUE(QFile::copy(path(frame), dest.path() + "/WIPE_A/" + frame));
    ASSERT_TRUE(QFile::copy(path("keyed.mov"), dest.path() + "/keyed.mov"));

    RecordingSink sink;
    std::atomic<bool> cancelled {false};
    const Outcome tga
        = convert(makeJob("TGA Sequence",
                          "720p50",
                          dest.path(),
                          {{"sequence", dest.path() + "/WIPE_A/WIPE_A0001.tga", "", "WIPE_A", "sequence"}}),
                  sink,
                  cancelled);
    EXPECT_EQ(tga.reply["failed"].toInt(), 1);
    EXPECT_EQ(sink.itemsOf("sequence").last()["message"], "WIPE_A would replace its own source");
    EXPECT_EQ(entriesOf(dest.path() + "/WIPE_A").size(), 3);

    const Outcome mov = convert(
        makeJob("QuickTime MOV", "1080i50", dest.path(), {{"clip", dest.path() + "/keyed.mov", ""}}));
    EXPECT_EQ(mov.reply["failed"].toInt(), 1);

    // An earlier row named after a later row's source must not replace it before that row runs.
    RecordingSink other;
    const Outcome named = convert(makeJob("QuickTime MOV",
                                          "1080i50",
                                          dest.path(),
                                          {{"still", path("plain.png"), "keyed", "", "still"},
                                           {"clip", dest.path() + "/keyed.mov", "copy", "", "clip"}}),
                                  other,
                                  cancelled);
    EXPECT_EQ(named.reply["converted"].toInt(), 1);
    EXPECT_EQ(other.itemsOf("still").last()["message"], "keyed.mov would replace the source keyed.mov");
    EXPECT_EQ(other.itemsOf("clip").last()["status"], "done");

    QFile clip(dest.path() + "/keyed.mov");
    QFile original(path("keyed.mov"));
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(clip.readAll(), original.readAll());
}

TEST(ConvertRun, CancelMidRowRemovesThePartialOutputAndStops)
{
    QTemporaryDir dest;
    // 50 frames at 25 fps into 1080p50: 100 frames of 8 MB, so the row is still running when the
    // first frames appear in the hidden folder.
    const QString clip = QStringLiteral(ORVANE_TESTMEDIA_DIR "/BUG_ANIM.mov");
    if (!QFileInfo::exists(clip))
        GTEST_SKIP() << "make the test media first";
    const QJsonObject job
        = makeJob("TGA Sequence",
                  "1080p50",
                  dest.path(),
                  {{"clip", clip, "", "", "first"}, {"clip", path("keyed.mov"), "", "", "second"}});
    RecordingSink sink;
    std::atomic<bool> cancelled {false};
    std::atomic<bool> done {false};
    std::thread watcher([&] {
        while (!done.load()) {
            const QString partial = partialOutputIn(dest.path(), "BUG_ANIM");
            if (!partial.isEmpty() && QDir(partial).entryList(QDir::Files).size() >= 3) {
                cancelled = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const Outcome outcome = convert(job, sink, cancelled);
    done = true;
    watcher.join();
    ASSERT_TRUE(cancelled.load()) << "the row ended before it could be cancelled";

    EXPECT_EQ(outcome.reply["cancelled"].toBool(), true);
    EXPECT_EQ(outcome.reply["converted"].toInt(), 0);
    EXPECT_EQ(sink.itemsOf("first").last()["status"], "cancelled");
    EXPECT_TRUE(sink.itemsOf("second").isEmpty());
    const QStringList left = entriesOf(dest.path());
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    EXPECT_TRUE(left.first().startsWith("Orvane_Log_"));
}

TEST(ConvertRun, RefusesAJobThatCannotStartAndAcceptsAnEmptyOne)
{
    QTemporaryDir dest;
    EXPECT_THROW(runConvert(makeJob("Kahuna SWS", "1080i51", dest.path(), {{"clip", path("keyed.mov"), "1"}}),
                            *std::make_unique<RecordingSink>(),
                            std::atomic<bool> {false}),
                 CommandError);

    QFile file(dest.path() + "/afile");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    try {
        RecordingSink sink;
        std::atomic<bool> cancelled {false};
        runConvert(
            makeJob("Kahuna SWS", "1080i50", dest.path() + "/afile/sub", {{"clip", path("keyed.mov"), "1"}}),
            sink,
            cancelled);
        ADD_FAILURE() << "a destination under a file was accepted";
    } catch (const CommandError &error) {
        EXPECT_TRUE(error.text().startsWith("Could not create the destination"))
            << error.text().toStdString();
    }

    const Outcome empty = convert(makeJob("Kahuna SWS", "1080i50", dest.path() + "/never", {}));
    EXPECT_EQ(empty.reply, (QJsonObject {{"converted", 0}, {"failed", 0}}));
    EXPECT_FALSE(QFileInfo::exists(dest.path() + "/never"));
}

} // namespace

// What a run of the build before left (its record tells no steps, only the format and the name): while
// its unfinished output is still inside, what it had moved aside goes back to its name, or beside it
// when the name was taken since; without that output nothing tells whether the new one ever stood at
// the name, so what it had moved aside is kept whole in sight, its frames too. Only the unfinished
// output is removed; the returned lines for the log name what was kept and where, what went back and
// what was removed.
TEST(ConvertRun, LeftoversOfADeadRunOfTheBuildBeforeAreKeptWhole)
{
    const OutputFormat format(OutputFormat::tgaSeq);
    const QString name = QStringLiteral("phone_photo");
    const QString frame = format.frameBase(name) + QStringLiteral("0001.tga");
    const QStringList aside = {QStringLiteral("my_notes.txt"), frame};
    const struct Case
    {
        const char *label;
        QString format; // what the dead run's lock file names
        bool outputInside;
        bool nameTaken;
    } cases[] = {
        {"its output inside", format.rawValue(), true, false},
        {"its output inside, the name taken since", format.rawValue(), true, true},
        {"no output inside", format.rawValue(), false, true},
        {"no output inside, no format named", QStringLiteral("?"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dest;
        const QString run = plantDeadRun(dest.path(), QStringLiteral("1-0123456789ab"), c.format, name);
        ASSERT_FALSE(run.isEmpty());
        QDir().mkpath(run + QStringLiteral("/.replaced"));
        for (const QString &file : aside) {
            QFile f(run + QStringLiteral("/.replaced/") + file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        if (c.outputInside) {
            QDir().mkpath(run + u'/' + name);
            QFile(run + u'/' + name + u'/' + frame).open(QIODevice::WriteOnly);
        }
        if (c.nameTaken)
            QDir().mkpath(dest.filePath(name) + QStringLiteral("/newer"));

        QStringList notes;
        LeftoverRecovery::recoverIn(dest.path(), [&](const QString &line) { notes.append(line); });

        EXPECT_FALSE(QFileInfo::exists(run));
        const bool back = c.outputInside && !c.nameTaken;
        const QString keptFolder = dest.filePath(name + QStringLiteral(" (kept)"));
        EXPECT_EQ(entriesOf(back ? dest.filePath(name) : keptFolder), aside);
        EXPECT_EQ(QFileInfo::exists(keptFolder), !back);
        EXPECT_EQ(notes.size(), c.outputInside ? 2 : 1) << notes.join(u'|').toStdString();
        EXPECT_EQ(
            notes.contains(QStringLiteral("Removed an unfinished %1 that a stopped run left.").arg(name)),
            c.outputInside)
            << notes.join(u'|').toStdString();
        EXPECT_EQ(notes.contains(
                      QStringLiteral("The earlier %1 that a stopped run had moved aside is back at its name.")
                          .arg(name)),
                  back)
            << notes.join(u'|').toStdString();
        if (c.nameTaken) {
            EXPECT_EQ(entriesOf(dest.filePath(name)), QStringList {QStringLiteral("newer")});
        }
    }
}

namespace {

// "<inode> <seconds>.<nanoseconds>" (or "<inode> -"), as the engine before this record's form wrote
// identities.
QByteArray firstStepsIdentity(const QString &path)
{
    struct statx st
    {
    };
    ::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st);
    const QByteArray birth = (st.stx_mask & STATX_BTIME)
                                 ? QByteArray::number(qlonglong(st.stx_btime.tv_sec)) + '.'
                                       + QByteArray::number(st.stx_btime.tv_nsec).rightJustified(9, '0')
                                 : QByteArray("-");
    return QByteArray::number(qulonglong(st.stx_ino)) + ' ' + birth;
}

} // namespace

// What a run of the engine before this record's form left ("orvane-work 2": identities without handles,
// no place; its "placing" may have exchanged the two outputs) is put right by the same rules: once the
// new output stood at its name the earlier one it held goes, also when it came in under the output's own
// name; before that it goes back and the unfinished output goes. Each is said.
TEST(ConvertRun, ADeadRunOfTheEngineBeforeThisRecordsFormIsPutRightByItsStep)
{
    const QString name = QStringLiteral("1.SWS");
    const struct Case
    {
        const char *label;
        QByteArray step;
        const char *earlierInside; // where the earlier output is inside
        bool newAtName; // else the unfinished output is inside under its name
        QByteArray atName; // what stands at the name afterwards
        QString line;
    } cases[] = {
        {"in place",
         "in-place",
         ".replaced",
         true,
         "new",
         QStringLiteral("Removed the earlier 1.SWS that a stopped run had replaced.")},
        {"exchanged while placing",
         "placing",
         "1.SWS",
         true,
         "new",
         QStringLiteral("Removed the earlier 1.SWS that a stopped run had replaced.")},
        {"aside",
         "aside",
         ".replaced",
         false,
         "earlier",
         QStringLiteral("The earlier 1.SWS that a stopped run had moved aside is back at its name.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dest;
        const QString tag = QStringLiteral("1-0123456789ab");
        const QString run = dest.filePath(QStringLiteral(".orvane-work-") + tag);
        ASSERT_TRUE(QDir().mkdir(run));
        ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0700), 0);
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        const QString earlier = run + u'/' + QLatin1String(c.earlierInside);
        const QString output = c.newAtName ? dest.filePath(name) : run + u'/' + name;
        ASSERT_TRUE(write(earlier, "earlier") && write(output, c.newAtName ? "new" : "unfinished"));
        const QByteArray record = "orvane-work 2\nstep " + c.step.leftJustified(12, ' ') + "\noutput "
                                  + firstStepsIdentity(output).leftJustified(51, ' ') + "\nheld "
                                  + firstStepsIdentity(earlier).leftJustified(51, ' ') + "\nfolder "
                                  + firstStepsIdentity(run) + ' ' + tag.toLatin1()
                                  + "\nformat Kahuna SWS\nname " + name.toUtf8().toHex() + '\n';
        ASSERT_TRUE(write(run + QStringLiteral("/.lock"), record));

        QStringList notes;
        LeftoverRecovery::recoverIn(dest.path(), [&](const QString &line) { notes.append(line); });

        EXPECT_FALSE(QFileInfo::exists(run));
        EXPECT_EQ(entriesOf(dest.path()), QStringList {name});
        QFile at(dest.filePath(name));
        ASSERT_TRUE(at.open(QIODevice::ReadOnly));
        EXPECT_EQ(at.readAll(), c.atName);
        EXPECT_TRUE(notes.contains(c.line)) << notes.join(u'|').toStdString();
    }
}
