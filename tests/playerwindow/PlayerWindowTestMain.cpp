#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// One QApplication for the whole run, offscreen unless told otherwise, with the trace switched on so that
// the player's trace lines can be read back from standard error (the switch is read once per run).
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORVANE_TRACE", "1");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
