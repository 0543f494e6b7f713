/*
 * Runs the built orvane program as a child process, with HOME and XDG_CONFIG_HOME pointed into a
 * temporary folder and with the offscreen platform. The tests check which command-line switches
 * lead to the self-test and which to the windowed application. The fixture places an earlier
 * tool's settings file in the home folder. Whether Orvane/Orvane.conf then appears under the
 * config folder shows whether the settings import ran.
 */
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the real program in a home folder of its own that holds an earlier tool's settings file.
class EntryPointTest : public ::testing::Test
{
protected:
    EntryPointTest()
    {
        QFile earlier(QDir(home.path()).filePath(QStringLiteral(".skelby_settings.json")));
        EXPECT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write(R"({"standard": "720p50"})");
        // Starts from the test's own environment and overrides only the home folders and the
        // platform, so no display is needed.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProgram(QStringLiteral(ORVANE_BIN_DIR "/orvane"));
    }

    // Kills the program if it is still running, as the windowed test leaves it, so it does not
    // outlive the temporary home.
    ~EntryPointTest() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    QString configFolder() const { return QDir(home.path()).filePath(QStringLiteral(".config")); }
    bool settingsWritten() const
    {
        return QFile::exists(QDir(configFolder()).filePath(QStringLiteral("Orvane/Orvane.conf")));
    }

    QTemporaryDir home;
    QProcess program;
};

} // namespace

TEST_F(EntryPointTest, SelfTestSwitchAnywhereSkipsTheApplication)
{
    // The self-test switch comes second here, after another switch, to show that it is recognised
    // in any position.
    program.setArguments({QStringLiteral("-v"), QStringLiteral("--selftest")});
    // A folder without test media, so that only the battery's engine groups run.
    program.setWorkingDirectory(home.path());
    program.start();
    // The self-test must end on its own within hangMs and without crashing.
    ASSERT_TRUE(program.waitForFinished(TestWait::hangMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(settingsWritten()) << "the settings import must not run in self-test mode";
}

TEST_F(EntryPointTest, LookalikeSwitchesOpenTheWindows)
{
    // A different case and an added suffix must not count as the self-test switch.
    program.setArguments({QStringLiteral("--SELFTEST"), QStringLiteral("--selftests")});
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    // The windowed application imports the earlier settings at once and keeps running.
    bool imported = false;
    // Polls every 100 ms for up to hangMs until the imported settings file appears.
    for (int waited = 0; waited < TestWait::hangMs && !imported; waited += 100) {
        QTest::qWait(100);
        imported = settingsWritten();
    }
    EXPECT_TRUE(imported);
    EXPECT_EQ(program.state(), QProcess::Running);
}
