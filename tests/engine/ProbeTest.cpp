// "probe": the values the self-test requires, with their JSON types.
#include "EngineProcess.h"
#include "TestWait.h"

#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

// Runs the probe once and checks each value with its JSON type. Numbers and booleans are compared
// as QJsonValue, so a number sent as a string would fail.
TEST(EngineProbe, ReportsTheRequiredValuesWithTheirTypes)
{
    EngineProcess engine;
    const QJsonObject result = engine.call("probe");
    EXPECT_EQ(result.value("engineVersion").toString(), "1.11.0");
    // 512 is the same header size that each SWS output adds in the estimate cases.
    EXPECT_EQ(result.value("swsHeaderBytes"), QJsonValue(512));
    // The "ffmpeg" text is printed when the check fails, so a failure shows what the engine found
    // in its place.
    EXPECT_EQ(result.value("ffmpegOk"), QJsonValue(true)) << result.value("ffmpeg").toString().toStdString();
    EXPECT_TRUE(result.value("ffmpeg").toString().startsWith("FFmpeg "));
    const QJsonArray standards = result.value("videoStandards").toArray();
    EXPECT_EQ(
        standards,
        QJsonArray({"1080i50", "1080i59.94", "1080p25", "1080p50", "1080p59.94", "720p50", "720p59.94"}));
    // Only the number of conversion functions is fixed here, not their names.
    EXPECT_EQ(result.value("conversionFunctions").toArray().size(), 6);
    EXPECT_EQ(result.value("engineFile").toString(), EngineProcess::engineFolder() + "/orvane.py");
    EXPECT_TRUE(QFileInfo(result.value("engineFile").toString()).exists());
    // Comparing canonical paths means a symlink or a relative form of the same executable still
    // matches.
    EXPECT_EQ(QFileInfo(result.value("pythonExecutable").toString()).canonicalFilePath(),
              QFileInfo(EngineProcess::executablePath()).canonicalFilePath());
    EXPECT_TRUE(result.value("python").toString().contains("1.11.0"));
    // Keys exactly as the record's fields: nothing more, nothing in snake_case.
    EXPECT_EQ(result.keys(),
              QStringList({"conversionFunctions",
                           "engineFile",
                           "engineVersion",
                           "ffmpeg",
                           "ffmpegOk",
                           "python",
                           "pythonExecutable",
                           "swsHeaderBytes",
                           "videoStandards"}));
}

// Starts each launcher directly with python3: one in the engine folder and one in that folder's
// parent. Each must give the same single ping reply and exit with code 0.
TEST(EngineProbe, BothLaunchersStartTheSameEngine)
{
    EngineProcess::ensureApplication();
    for (const QString &launcher : {EngineProcess::engineFolder() + "/orvane.py",
                                    QFileInfo(EngineProcess::engineFolder()).path() + "/bridge.py"}) {
        QProcess process;
        // "--engine" points both launchers at the same engine folder, so any difference in output
        // comes from the launcher itself.
        process.start("python3", {launcher, "--engine", EngineProcess::engineFolder()});
        ASSERT_TRUE(process.waitForStarted(TestWait::hangMs));
        process.write(R"({"id":9,"cmd":"ping","args":{}})"
                      "\n");
        // Closing the engine's input is what lets it finish; without this, waitForFinished would
        // wait until the hang bound.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(TestWait::hangMs));
        // The whole of standard output is compared, newline included, so any extra line from a
        // launcher fails.
        EXPECT_EQ(process.readAllStandardOutput(),
                  QByteArray(R"({"id":9,"ok":true,"result":{"pong":true}})"
                             "\n"))
            << launcher.toStdString();
        EXPECT_EQ(process.exitCode(), 0);
    }
}
