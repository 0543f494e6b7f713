// The engine where no /proc is mounted (containers, sandboxes): it still answers, and writes every
// format. The engine runs in a mount namespace of its own with /proc taken away, which needs root.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "TestFolder.h"
#include "media/MediaSource.h"

#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child about to become the engine: a mount namespace of its own (changes stay in it), /proc
// unmounted there, and nothing of it left to reach.
bool leaveProc()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && ::umount2("/proc", MNT_DETACH) == 0 && ::access("/proc/self", F_OK) != 0;
}

// Whether this process may start a child that way, tried in a child of its own.
bool mayLeaveProc()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(leaveProc() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The message of the last "item" event of the events from `from` on.
QString lastMessage(const EngineProcess &engine, qsizetype from)
{
    QString message;
    for (const QJsonObject &event : engine.events().mid(from)) {
        if (event["event"] == "item" && event.contains("message"))
            message = event["message"].toString();
    }
    return message;
}

TEST(WithoutProc, TheEngineAnswersAndWritesEveryFormat)
{
    if (!mayLeaveProc())
        GTEST_SKIP() << "needs a mount namespace of its own without /proc (root)";
    EngineProcess engine({}, {}, [](QProcess &process) {
        process.setChildProcessModifier([] {
            if (!leaveProc())
                ::_exit(127);
        });
    });
    EXPECT_EQ(engine.call("ping")["pong"], true);
    const QJsonObject probe = engine.call("probe");
    EXPECT_EQ(probe["engineVersion"], "1.11.0");
    EXPECT_EQ(probe["conversionFunctions"].toArray().size(), 6);

    struct Case
    {
        QString format;
        QString number;
        QString output;
        int width, height;
        bool sound;
    };
    // 4 frames at 25 fps into 720p50 (MOV at 50 fps, its source's size): 8 frames each.
    const QList<Case> cases {
        {"Kahuna SWS", "12", "12.SWS", 1280, 720, true},
        {"K-Frame EIF", "3", "0003.eif", 1280, 720, false},
        {"K-Frame TGA", "", "keyed", 1280, 720, false},
        {"Sony TGA", "bug1", "BUG1", 1280, 720, false},
        {"TGA Sequence", "", "keyed", 1280, 720, false},
        {"QuickTime MOV", " ", "keyed.mov", 48, 36, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        TestFolder dest;
        QJsonObject job = makeJob(
            c.format, "720p50", dest.path(), {{"clip", ConvertFixtures::path("keyed.mov"), c.number}});
        job["movFPS"] = "50";
        const qsizetype seen = engine.events().size();
        const QJsonObject result = engine.call("convert", job);
        EXPECT_EQ(result["converted"].toInt(), 1) << lastMessage(engine, seen).toStdString();
        if (result["converted"].toInt() != 1)
            continue;

        std::unique_ptr<MediaSource> back = MediaSource::open(dest.file(c.output));
        const SourceInfo &info = back->info();
        EXPECT_EQ(info.frames, 8);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_TRUE(info.hasKey);
        EXPECT_EQ(info.hasAudio, c.sound);
        QStringList left = entriesOf(dest.path());
        left.removeIf([](const QString &name) { return name.startsWith("Orvane_Log_"); });
        EXPECT_EQ(left, QStringList {c.output});
    }
    EXPECT_TRUE(engine.strayLines().isEmpty());
}

// The probe names the engine's program, whether it was started by its full path (as the application
// starts it) or by a path relative to its working folder.
TEST(WithoutProc, TheProbeNamesTheEngineProgramHoweverItWasStarted)
{
    if (!mayLeaveProc())
        GTEST_SKIP() << "needs a mount namespace of its own without /proc (root)";
    const QFileInfo program(EngineProcess::executablePath());
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "relative" : "full path");
        EngineProcess engine({}, {}, [&](QProcess &process) {
            if (relative) {
                process.setWorkingDirectory(program.absolutePath());
                process.setProgram("./" + program.fileName());
            }
            process.setChildProcessModifier([] {
                if (!leaveProc())
                    ::_exit(127);
            });
        });
        const QString named = engine.call("probe")["pythonExecutable"].toString();
        EXPECT_EQ(named.toStdString(), program.canonicalFilePath().toStdString());
    }
}

} // namespace
