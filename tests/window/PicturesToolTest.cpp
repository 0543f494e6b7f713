/*
 * Runs the picture tool as a process of its own for each command line in a table, each time from a
 * fresh, empty temporary working folder. It then checks four things: that the tool exited normally
 * with the expected code, that the expected message appeared on the right stream, and that the
 * folder is still empty. A run that outlives the hang timeout is killed, counted as a failure, and
 * the next case goes on.
 */
#include "TestWait.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The picture tool's command line: help and refusals come at once and write nothing, least of all into
// a folder named like an option.
TEST(PicturesTool, HelpAndRefusalsWriteNothing)
{
    const struct Case
    {
        QStringList arguments;
        // 0 for help, 2 for any refusal; it also picks which stream is read for the message.
        int status;
        const char *says; // on standard output for help, else on standard error
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "usage: orvane-pictures [--help] <folder>"},
        {{QStringLiteral("-h")}, 0, "usage: orvane-pictures [--help] <folder>"},
        {{QStringLiteral("out"), QStringLiteral("--help")}, 0, "usage: orvane-pictures [--help] <folder>"},
        {{QStringLiteral("--colour"), QStringLiteral("out")}, 2, "orvane-pictures: Unknown option 'colour'."},
        {{QStringLiteral("--"), QStringLiteral("--help")}, 2, "“--help” reads like an option, not a folder"},
        {{}, 2, "no folder given"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // A folder per case, so anything written is laid at the door of the command line that
        // wrote it.
        QTemporaryDir here;
        ASSERT_TRUE(here.isValid());
        QProcess tool;
        tool.setWorkingDirectory(here.path());
        tool.start(QStringLiteral(ORVANE_PICTURES_TOOL), c.arguments);
        ASSERT_TRUE(tool.waitForStarted(TestWait::hangMs));
        if (!tool.waitForFinished(TestWait::hangMs)) {
            tool.kill();
            // Waiting again after the kill reaps the process before the QProcess goes out of
            // scope.
            tool.waitForFinished();
            ADD_FAILURE() << "still running: it went on to render";
            // Skips the checks below, which would read a killed process's output.
            continue;
        }
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), c.status);
        const QString said
            = QString::fromUtf8(c.status == 0 ? tool.readAllStandardOutput() : tool.readAllStandardError());
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
        // Hidden counts dot files as something written; NoDotAndDotDot keeps the folder's own
        // entries from making it look non-empty.
        EXPECT_TRUE(QDir(here.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << QDir(here.path())
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                   .join(u',')
                   .toStdString();
    }
}
