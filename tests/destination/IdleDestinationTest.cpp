// The batch window's services with the real engine, left alone beside a destination: the window checks
// the names at each change its watcher reports there, so a check that changed the destination would
// start the next one, without end.
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/Updater.h"
#include "Orvane/batch/model/BatchStartup.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/model/ConversionServices.h"
#include "Orvane/engine/Layout.h"
#include "Orvane/platform/SettingsStore.h"
#include "TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Beside a folder under a private folder's name that is not the user's own and private (mode 0755,
// as any folder shows on exFAT, FAT, NTFS or a drive served in user space), about which the engine has
// to learn what its drive gives the files it makes: once the window's first checks and what they started
// have settled, five idle seconds bring no check at all, where one used to start the next every half
// second.
TEST(IdleDestination, AWindowLeftAloneBesideAFolderOfAnotherKindChecksTheNamesNoMore)
{
    const QString source = QStringLiteral(ORVANE_TESTMEDIA_DIR "/WIPE_A0003.tga");
    if (!QFileInfo::exists(source))
        GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString dest = folder.filePath(QStringLiteral("dest"));
    const QString other = dest + QStringLiteral("/.orvane-work-1-00000000000a");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0755), 0);
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    settings.setDestinationBookmark(SettingsStore::bookmarkData(dest));

    ConversionModel model(settings, [] { return Layout::resolve({QStringLiteral(ORVANE_BIN_DIR)}, {}); });
    PlayerInbox inbox;
    ConversionServices services(model, inbox, [](const QString &) {});
    Updater updater;
    Support support;
    BatchStartup startup(model, services, updater, support);
    startup.windowShown();
    ASSERT_EQ(model.destination(), dest);
    QCoro::waitFor(model.add(QStringList {source}));
    ASSERT_EQ(model.items().size(), 1) << model.status().toStdString();
    QCoro::waitFor(model.validate());

    // Settled: nothing gathered or checked for three seconds, long enough for a late word from the
    // folder's watcher on a loaded machine. Checks that keep starting one another never settle: the wait
    // gives up at the hang bound and the idle seconds below see them.
    QSignalSpy reported(&services, &ConversionServices::destinationContentsChanged);
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer quiet;
    quiet.start();
    qsizetype seen = 0;
    while (waited.elapsed() < TestWait::hangMs && (services.gatheringChanges() || quiet.elapsed() < 3000)) {
        QTest::qWait(50);
        if (reported.count() != seen) {
            seen = reported.count();
            quiet.restart();
        }
    }
    reported.clear();
    QTest::qWait(5000);
    EXPECT_EQ(reported.count(), 0) << "checks of the names kept starting one another";
    EXPECT_TRUE(QFileInfo(other).isDir());
}
