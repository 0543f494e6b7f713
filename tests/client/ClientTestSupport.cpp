#include "ClientTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cerrno>
#include <csignal>

void ensureApp()
{
    static int argc = 1;
    static char name[] = "client_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        std::signal(SIGPIPE, SIG_IGN);
        new QCoreApplication(argc, argv);
    }
}

void makeFile(const QString &root, const QString &relative, bool executable, const QByteArray &contents)
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
}

FakeTree::FakeTree(const QString &script)
{
    ensureApp();
    QDir().mkpath(root() + QStringLiteral("/orvane-bridge"));
    QFile::link(QStringLiteral(ORVANE_FAKE_ENGINE), root() + QStringLiteral("/orvane-bridge/orvane-bridge"));
    makeFile(root(), QStringLiteral("engine/orvane.py"));
    setScript(script);
}

void FakeTree::setScript(const QString &script)
{
    QFile file(engineFolder() + QStringLiteral("/script"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(script.toUtf8());
}

QList<QJsonObject> FakeTree::requests() const
{
    QFile file(engineFolder() + QStringLiteral("/requests"));
    file.open(QIODevice::ReadOnly);
    QList<QJsonObject> requests;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            requests << QJsonDocument::fromJson(line).object();
    return requests;
}

Engine::Locator FakeTree::locator() const
{
    return [root = root()] { return Layout::resolve({root}, {}); };
}

QJsonObject echoOf(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object().value(QLatin1String("result")).toObject();
}

bool isGone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

bool waitUntilGone(pid_t pid, int ms)
{
    return QTest::qWaitFor([pid] { return isGone(pid); }, ms);
}
