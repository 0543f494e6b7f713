#include "Orvane/app/UserManual.h"

#include <QFile>

#include <gtest/gtest.h>

// The build typesets the manual into the resource folder beside the programs, where the Help menu
// looks for it.
TEST(UserManualTest, BuildPlacesTheManualInTheResourceFolder)
{
    const auto path = UserManual::path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, QStringLiteral(ORVANE_BIN_DIR "/Resources/Orvane_User_Manual.pdf"));
    QFile manual(*path);
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QByteArray bytes = manual.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_GT(bytes.size(), 10000);
}
