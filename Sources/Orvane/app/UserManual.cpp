/*
 * Finds the PDF manual in the resource folder and opens it through the desktop opener, turning
 * each failure into a sentence for the user.
 */
#include "UserManual.h"

#include "Orvane/engine/Layout.h"
#include "Orvane/engine/ResourceFolder.h"
#include "Orvane/platform/DesktopOpener.h"

#include <QFileInfo>
#include <QUrl>

namespace {

const QString manualName = QStringLiteral("Orvane_User_Manual.pdf");

} // namespace

std::optional<QString> UserManual::path()
{
    const auto folder = ResourceFolder::current();
    if (!folder)
        return std::nullopt;
    const QFileInfo manual(*folder + u'/' + manualName);
    if (!manual.isFile())
        return std::nullopt;
    return manual.absoluteFilePath();
}

QString UserManual::expectedPath()
{
    if (const auto found = path())
        return *found;
    // With no resource folder, the missing place is given as Resources beside the executable.
    const QString folder = ResourceFolder::current().value_or(
        QFileInfo(Layout::executablePath()).absolutePath() + QStringLiteral("/Resources"));
    return folder + u'/' + manualName;
}

QCoro::Task<std::optional<QString>> UserManual::open()
{
    const auto manual = path();
    // A missing file is reported before the opener is asked.
    if (!manual)
        co_return QStringLiteral("The user manual is missing: it belongs at %1.").arg(expectedPath());
    // none means the opener took the file; a refusal falls through to the sentence naming its
    // path.
    if (co_await DesktopOpener::open(QUrl::fromLocalFile(*manual)))
        co_return std::nullopt;
    co_return QStringLiteral("No application could open the user manual at %1.").arg(*manual);
}
