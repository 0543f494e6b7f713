#include "OrvaneApp.h"

#include "Orvane/selftest/SelfTest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTimer>

#include <QCoro/QCoroTask>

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

// The battery needs no display: a core application runs it, and its status ends the process once the
// battery has stopped its engine children.
int selfTest(int &argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QTimer::singleShot(0, &application, [&application] {
        QCoro::connect(selftest(), &application, [](int status) { QCoreApplication::exit(status); });
    });
    return application.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // A write to an engine child that has gone must fail as an error, not end the application.
    std::signal(SIGPIPE, SIG_IGN);

    if (wantsSelfTest(argc, argv))
        return selfTest(argc, argv);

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
