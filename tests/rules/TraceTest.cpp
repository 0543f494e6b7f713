/*
 * Runs the trace probe as a child process and checks its standard error, because the trace switch
 * is read once per process and cannot be flipped inside one test run. The tests cover which
 * ORVANE_TRACE values switch tracing on, the line format, the switch being read only once, and a
 * closed standard error.
 */
#include "JsonText.h"
#include "TestWait.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Runs the trace probe with ORVANE_TRACE set to `value` (absent when none); gives its standard error.
QByteArray traced(const std::optional<QByteArray> &value, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, so a value inherited from the test's own environment cannot leak into the
    // unset case.
    environment.remove("ORVANE_TRACE");
    if (value)
        environment.insert("ORVANE_TRACE", QString::fromUtf8(*value));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(ORVANE_TRACE_PROBE), arguments);
    EXPECT_TRUE(probe.waitForFinished(TestWait::hangMs));
    EXPECT_EQ(probe.exitCode(), 0);
    return probe.readAllStandardError();
}

TEST(Trace, OnlyExactlyOneSwitchesItOn)
{
    const QList<std::optional<QByteArray>> off {std::nullopt, "", "0", "yes", "true", "1 ", " 1", "11"};
    for (const auto &value : off)
        EXPECT_EQ(traced(value, {"abc"}), QByteArray()) << (value ? value->constData() : "(unset)");
    EXPECT_EQ(traced("1", {"abc"}), QByteArray("TRACE abc\n"));
}

TEST(Trace, WritesEachMessageUnchangedAsOneLine)
{
    // Each message becomes TRACE, a space, the text unchanged and a newline. An empty message
    // still gives a line, and an embedded newline is not escaped.
    const QByteArray out = traced("1", {"", "gr\u00fc\u00dfe \u2192 \u65e5\u672c", "two\nlines"});
    EXPECT_EQ(out, QByteArray("TRACE \nTRACE gr\u00fc\u00dfe \u2192 \u65e5\u672c\nTRACE two\nlines\n"));
}

TEST(Trace, SwitchIsReadOncePerRun)
{
    // The probe traces "early" while the variable is unset and only then sets it to 1. Empty
    // output shows the value was taken at the first trace.
    EXPECT_EQ(traced(std::nullopt, {"--late", "after"}), QByteArray());
}

TEST(Trace, ClosedStandardErrorDoesNotStopTheProgram)
{
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORVANE_TRACE", "1");
    shell.setProcessEnvironment(environment);
    shell.start("/bin/sh", {"-c", "exec 2>&-; \"$0\" one two", QStringLiteral(ORVANE_TRACE_PROBE)});
    ASSERT_TRUE(shell.waitForFinished(TestWait::hangMs));
    EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shell.exitCode(), 0);
}

} // namespace
