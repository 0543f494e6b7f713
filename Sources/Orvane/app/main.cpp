#include "OrvaneApp.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>

#include <csignal>
#include <cstring>

namespace {

// The self-test mode is chosen from the raw arguments, before any application object exists.
bool wantsSelfTest(int argc, char *argv[])
{
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--selftest") == 0)
            return true;
    }
    return false;
}

int selfTest()
{
    QTextStream(stdout)
        << "Orvane self-test: the self-test battery is not part of this build; nothing was checked.\n";
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // A write to an engine child that has gone must fail as an error, not end the application.
    std::signal(SIGPIPE, SIG_IGN);

    if (wantsSelfTest(argc, argv))
        return selfTest();

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("orvane"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("orvane"), QIcon(QStringLiteral(":/orvane.svg"))));

    OrvaneApp app;
    app.run();
    return 0;
}
