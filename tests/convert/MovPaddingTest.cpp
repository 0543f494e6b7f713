// A MOV keeps its source's size, its odd sides padded by one line: the source's pixels stand in it
// unscaled, through the engine's real protocol.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "JobText.h"
#include "TestFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The file's first picture as `pixelFormat` rows, decoded by the ffmpeg tool (empty on failure).
QByteArray toolPicture(const QString &path, const char *pixelFormat, const QString &scratch)
{
    const QString error = ConvertFixtures::ffmpeg(
        {"-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixelFormat, scratch});
    QFile file(scratch);
    if (!error.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

TEST(MovPadding, OddSidesArePaddedWithTheSourceUnscaled)
{
    struct Case
    {
        int width, height;
    };
    const QList<Case> cases {{33, 19}, {33, 18}, {32, 19}, {1919, 1079}};
    QList<JobRow> rows;
    for (const Case &c : cases) {
        const QString png = testMedia(QStringLiteral("PAD_%1x%2.png").arg(c.width).arg(c.height));
        if (!QFileInfo::exists(png))
            GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
        rows.append({"still", png, ""});
    }
    TestFolder dest;
    QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), rows);
    EngineProcess engine;
    const QJsonObject result = engine.call("convert", job);
    ASSERT_EQ(result["converted"].toInt(), int(cases.size())) << QJsonDocument(result).toJson().toStdString();

    for (const Case &c : cases) {
        const QString name = QStringLiteral("PAD_%1x%2").arg(c.width).arg(c.height);
        SCOPED_TRACE(name.toStdString());
        const int width = (c.width + 1) & ~1, height = (c.height + 1) & ~1;
        const QByteArray source = toolPicture(testMedia(name + ".png"), "rgb24", dest.file("source.rgb"));
        const QByteArray written = toolPicture(dest.file(name + ".mov"), "rgb24", dest.file("written.rgb"));
        const QByteArray luma = toolPicture(dest.file(name + ".mov"), "gray", dest.file("written.gray"));
        ASSERT_EQ(source.size(), qsizetype(c.width) * c.height * 3);
        ASSERT_EQ(written.size(), qsizetype(width) * height * 3);
        ASSERT_EQ(luma.size(), qsizetype(width) * height);

        // The source's pixels at the top left, only as changed by the encoding: 38 dB and more (4:2:2
        // at these tiny sizes costs the most); a picture stretched by a line comes out near 30 dB.
        double sum = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width * 3; ++x) {
                const double d = double(uint8_t(source[y * c.width * 3 + x]))
                                 - double(uint8_t(written[y * width * 3 + x]));
                sum += d * d;
            }
        }
        const double psnr = sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * double(source.size()) / sum);
        EXPECT_GT(psnr, 35.0);

        // The padding: black at the right and the bottom.
        int brightest = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (x >= c.width || y >= c.height)
                    brightest = std::max<int>(brightest, uint8_t(luma[y * width + x]));
            }
        }
        EXPECT_LE(brightest, 8);
    }
}
