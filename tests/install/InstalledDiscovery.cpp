// Copied into an installed prefix's bin/ folder beside the program: finds the engine and the manual
// exactly as the installed program does (both are found from the running executable's own folder),
// asks the engine for its probe, and prints what it found, one "key: value" line each.
#include "Orvane/app/UserManual.h"
#include "Orvane/engine/Engine.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/ProbeResult.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

void print(const char *key, const QString &value)
{
    std::printf("%s: %s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<int> discover()
{
    Engine engine;
    try {
        const ProbeResult probe = co_await engine.probe();
        print("engine", engine.layout() ? engine.layout()->python : QString());
        print("engineFolder", engine.layout() ? engine.layout()->engine : QString());
        print("version", probe.engineVersion);
    } catch (const std::exception &) {
        print("error", QStringLiteral("the engine did not answer"));
        engine.stop();
        co_return 1;
    }
    engine.stop();
    print("manual", UserManual::path().value_or(QString()));
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 1;
    QTimer::singleShot(0, &app, [&] {
        discover().then([&](int result) {
            status = result;
            QCoreApplication::quit();
        });
    });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
    const int loop = QCoreApplication::exec();
    return loop == 2 ? 2 : status;
}
