#include "PlayerPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The picture tool's player scenes come out of the real engine; ORVANE_PICTURES names a folder to keep them.
TEST(PlayerPictures, SavesTheFiveScenes)
{
    const QString media = QStringLiteral(ORVANE_TESTMEDIA_DIR);
    if (!QFileInfo::exists(media + QStringLiteral("/BUG_ANIM.mov")))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh";
    QTemporaryDir scratch;
    const QString folder = qEnvironmentVariableIsSet("ORVANE_PICTURES")
                               ? qEnvironmentVariable("ORVANE_PICTURES")
                               : scratch.path();
    const QStringList written = PlayerPictures::save(folder, media);
    ASSERT_EQ(written.size(), 5);
    for (const QString &path : written) {
        const QImage picture(path);
        EXPECT_EQ(picture.size(), QSize(1000, 700)) << path.toStdString();
    }
}
