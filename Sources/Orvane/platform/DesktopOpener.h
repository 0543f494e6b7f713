#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Hands a URL (a mail draft, a document, a folder) to the user's application for it, and finds out
// whether one took it. Qt's own hand-off only reports whether a launcher could be started, so a desktop
// without a mail application or PDF viewer looks like success; here the desktop's opener
// (xdg-open) is run and its answer awaited. Main thread.
namespace DesktopOpener {

// True when an application took the URL: the opener exited successfully, or is still running after a
// few seconds (it then waits on the application it started). False when no opener exists, it cannot
// start, or it reports that nothing could open the URL. Without an opener on the machine, Qt's own
// hand-off (which also honours URL handlers registered in the application) decides.
QCoro::Task<bool> open(QUrl url);
// The same, answered by calling done on context's thread (not at all once context is gone).
void open(const QUrl &url, QObject *context, std::function<void(bool opened)> done);
// The same, as a future that holds the answer.
QFuture<bool> answer(const QUrl &url);

// Tests: the opener program to run instead of the desktop's; an empty text uses only Qt's hand-off;
// none restores the default.
void setProgram(std::optional<QString> program);

} // namespace DesktopOpener
