#include "UserManual.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

std::optional<QString> UserManual::path()
{
    const QString name = QStringLiteral("Orvane_User_Manual.pdf");
    const QString folders[] = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/Resources"),
        QStringLiteral(ORVANE_INSTALLED_RESOURCES),
    };
    for (const QString &folder : folders) {
        const QFileInfo manual(folder + u'/' + name);
        if (manual.isFile())
            return manual.absoluteFilePath();
    }
    return std::nullopt;
}

bool UserManual::open()
{
    const auto manual = path();
    if (!manual)
        return false;
    QDesktopServices::openUrl(QUrl::fromLocalFile(*manual));
    return true;
}
