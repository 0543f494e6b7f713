// Damage that a conversion meets only in the pictures it takes or only in the decoder's log, through
// the engine's real protocol: a damaged picture passed over and still in the decoder's hands when the
// conversion seeks, on any number of CPUs; a damaged hidden VP9 picture; a JPEG picture that lost its
// end. Each fails its row, and the healthy clip it was made from converts.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "SharedDestinationSupport.h"
#include "TestFolder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <set>

namespace {

// The first `count` CPUs this process may use; empty when it may use fewer.
std::optional<cpu_set_t> firstCpus(int count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < count)
        return std::nullopt;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &chosen);
    }
    return chosen;
}

class HiddenDamage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(testMedia("MJPEG_50_DAMAGED.mov")))
            GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    }
};

} // namespace

TEST_F(HiddenDamage, APassedOverPictureStillInTheDecoderWhenTheConversionSeeksFailsItsRowOnAnyNumberOfCpus)
{
    // Picture K−1 is damaged, a B-picture taken at 25 fps just before it refers to it, and the next
    // picture taken lies past the keyframe K. The engine's decoder works on one picture per CPU; from
    // where the step to the next picture taken is more than it has in the works, the conversion seeks
    // (SEEK_B_240 from 8 CPUs down, SEEK_B_100 from 2, SEEK_B_50 and SEEK_OPEN_GOP from 1).
    struct Case
    {
        const char *file; // the healthy clip; the damaged one is <stem>_DAMAGED.<extension>
        int damaged; // the frame (from 1) of picture K−1
        int taken; // the frame taken that refers to it
    };
    const Case cases[] = {
        {"SEEK_B_240.mp4", 232, 231},
        {"SEEK_B_100.mp4", 100, 97},
        {"SEEK_B_50.mp4", 50, 49},
        {"SEEK_OPEN_GOP.mp4", 40, 39},
        {"SEEK_OPEN_GOP.ts", 40, 39},
        {"SEEK_HEVC.mp4", 232, 231},
    };
    // Rows named apart by their extension, so that the MP4 and the TS write outputs of their own.
    QList<JobRow> rows;
    auto addRow = [&rows](const QString &file) {
        const QFileInfo info(file);
        rows.append({"clip",
                     testMedia(file),
                     "",
                     QStringLiteral("%1-%2.%2").arg(info.completeBaseName(), info.suffix())});
    };
    for (const Case &c : cases) {
        addRow(ConvertFixtures::damagedName(c.file));
        EXPECT_FALSE(ConvertFixtures::toolReports(rows.last().path, "error").isEmpty()) << c.file;
    }
    for (const Case &c : cases)
        addRow(c.file);

    for (const int cpus : {1, 2, 8}) {
        const std::optional<cpu_set_t> chosen = firstCpus(cpus);
        if (!chosen) {
            std::cout << "Not run on " << cpus << " CPUs: this process may use fewer.\n";
            continue;
        }
        SCOPED_TRACE(QStringLiteral("%1 CPUs").arg(cpus).toStdString());
        TestFolder dest;
        EngineProcess engine({}, {}, [set = *chosen](QProcess &process) {
            process.setChildProcessModifier([set] { ::sched_setaffinity(0, sizeof set, &set); });
        });
        const QJsonObject result
            = engine.call("convert", makeJob("QuickTime MOV", "1080p25", dest.path(), rows));
        EXPECT_EQ(result["failed"], int(std::size(cases)));
        for (size_t n = 0; n < std::size(cases); ++n) {
            const Case &c = cases[n];
            SCOPED_TRACE(c.file);
            const QJsonObject damaged = lastItem(engine, 0, QStringLiteral("row%1").arg(n + 1));
            const QString message = damaged["message"].toString();
            EXPECT_EQ(damaged["status"], "error");
            const NamedDamage named = damageNamedIn(message);
            EXPECT_TRUE(named.damaged.count(c.damaged)) << message.toStdString();
            EXPECT_TRUE(named.dependent.count(c.taken)) << message.toStdString();
            const QJsonObject whole
                = lastItem(engine, 0, QStringLiteral("row%1").arg(n + 1 + std::size(cases)));
            EXPECT_EQ(whole["status"], "done") << whole["message"].toString().toStdString();
        }
        EXPECT_TRUE(engine.strayLines().isEmpty());
    }
}

TEST_F(HiddenDamage, AHiddenVp9PictureOrAJpegPictureThatLostItsEndFailsItsRowAndIsRefusedByThePlayer)
{
    // The decoders say so only in their log: VP9 that a picture could not be read (its packet also
    // holds a picture shown, which comes out), JPEG that the picture's end marker is missing (the
    // picture comes out finished as if it were there, a warning only).
    ASSERT_TRUE(ConvertFixtures::toolReports(testMedia("HIDDEN_VP9_DAMAGED.mkv"), "error")
                    .contains("Invalid frame marker"));
    const QString jpeg = ConvertFixtures::toolReports(testMedia("MJPEG_50_DAMAGED.mov"), "warning");
    ASSERT_TRUE(jpeg.contains("EOI missing") && !jpeg.contains("overread")) << jpeg.toStdString();

    struct Case
    {
        const char *file; // the healthy clip
        const char *rate;
        int frames;
        std::set<int> damaged; // frames from 1
        int dependent; // a frame taken after the damaged picture, or 0
    };
    const Case cases[] = {
        // Picture 14 (the 14th packet's shown picture) is damaged, and everything decoded after it up
        // to the end (no keyframe follows) may depend on it.
        {"HIDDEN_VP9.mkv", "50", 100, {14}, 0},
        {"HIDDEN_VP9.mkv", "25", 100, {14}, 15},
        // Picture 25 lost its end, picture 26 its start (it does not decode, and is not taken at 25 fps).
        {"MJPEG_50.mov", "50", 50, {25, 26}, 0},
        {"MJPEG_50.mov", "25", 50, {25}, 0},
    };
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2 fps").arg(c.file, c.rate).toStdString());
        const QString damaged = ConvertFixtures::damagedName(c.file);
        TestFolder dest;
        QJsonObject job = makeJob("QuickTime MOV",
                                  "1080p25",
                                  dest.path(),
                                  {{"clip", testMedia(damaged), ""}, {"clip", testMedia(c.file), ""}});
        job["movFPS"] = c.rate;
        const QJsonObject result = engine.call("convert", job);
        EXPECT_EQ(result["failed"], 1);
        const QString message = lastItem(engine, 0, "row1")["message"].toString();
        EXPECT_TRUE(message.contains(QStringLiteral(" of %1 frames of %2 ").arg(c.frames).arg(damaged)))
            << message.toStdString();
        const NamedDamage named = damageNamedIn(message);
        EXPECT_EQ(named.damaged, c.damaged) << message.toStdString();
        if (c.dependent)
            EXPECT_TRUE(named.dependent.count(c.dependent)) << message.toStdString();
        else
            EXPECT_TRUE(named.dependent.empty()) << message.toStdString();
        EXPECT_EQ(lastItem(engine, 0, "row2")["status"], "done");
    }

    // The player refuses the damaged pictures themselves, and shows the healthy clips' frames.
    for (const auto &[healthy, frame] : {std::pair {"HIDDEN_VP9.mkv", 13}, {"MJPEG_50.mov", 24}}) {
        SCOPED_TRACE(healthy);
        const QString damaged = ConvertFixtures::damagedName(healthy);
        engine.call("player_open", {{"path", testMedia(damaged)}, {"slots", 2}});
        EXPECT_EQ(engine.request("player_frame", {{"index", frame}, {"slot", 0}})["error"].toString(),
                  QStringLiteral("Frame %1 of %2 could not be decoded.").arg(frame + 1).arg(damaged));
        engine.call("player_open", {{"path", testMedia(healthy)}, {"slots", 2}});
        EXPECT_EQ(engine.request("player_frame", {{"index", frame}, {"slot", 0}})["ok"], true);
    }
    EXPECT_TRUE(engine.strayLines().isEmpty());
}
