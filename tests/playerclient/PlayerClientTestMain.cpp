#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>

// The player's views and display clock need one QApplication for the whole run, on the offscreen platform
// unless told otherwise (test discovery runs this program without CTest's environment). Trace lines are on,
// so that tests can read them; they go to standard error.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORVANE_TRACE", "1");
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
