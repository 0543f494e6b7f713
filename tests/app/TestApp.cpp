#include "TestApp.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

void ensureTestApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "app_services_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QString isolateUserSettings()
{
    static QTemporaryDir *dir = [] {
        auto *made = new QTemporaryDir();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, made->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, made->path());
        return made;
    }();
    return dir->path();
}
