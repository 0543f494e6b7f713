#include "DesktopOpener.h"

#include <QDesktopServices>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <memory>

namespace {

// How long the opener may take to say that nothing opened the URL; one still running then holds the
// application it started.
constexpr int answerWithinMs = 4000;

std::optional<QString> &programOverride()
{
    static std::optional<QString> program;
    return program;
}

QString opener()
{
    if (programOverride())
        return *programOverride();
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

} // namespace

void DesktopOpener::setProgram(std::optional<QString> program)
{
    programOverride() = std::move(program);
}

QCoro::Task<bool> DesktopOpener::open(QUrl url)
{
    co_return co_await answer(url);
}

void DesktopOpener::open(const QUrl &url, QObject *context, std::function<void(bool opened)> done)
{
    answer(url).then(context, std::move(done));
}

QFuture<bool> DesktopOpener::answer(const QUrl &url)
{
    const QString program = opener();
    if (program.isEmpty())
        return QtFuture::makeReadyFuture(QDesktopServices::openUrl(url));

    // The first of: it could not start, it exited, or it is still running after a while.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> answer = promise->future();
    promise->start();
    auto settle = [promise](bool opened) {
        if (promise->future().isFinished())
            return;
        promise->addResult(opened);
        promise->finish();
    };

    // The process deletes itself once it ended; one that keeps running is left to end on its own.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(
        process, &QProcess::errorOccurred, process, [settle, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                settle(false);
                process->deleteLater();
            }
        });
    QObject::connect(
        process, &QProcess::finished, process, [settle, process](int code, QProcess::ExitStatus status) {
            settle(status == QProcess::NormalExit && code == 0);
            process->deleteLater();
        });
    QTimer::singleShot(answerWithinMs, process, [settle] { settle(true); });
    process->start();
    return answer;
}
