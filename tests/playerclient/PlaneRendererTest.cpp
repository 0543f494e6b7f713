#include "Orvane/player/model/PlaneRenderer.h"
#include "Orvane/player/model/FrameBuffer.h"
#include "TestWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace {

// A straight-alpha frame of one colour.
QImage solid(int width, int height, QColor colour)
{
    QImage frame(width, height, QImage::Format_RGBA8888);
    frame.fill(colour);
    return frame;
}

QRgb grey(int level)
{
    return qRgb(level, level, level);
}

} // namespace

TEST(PlaneRenderer, PlaneSizesFollowTheAskedWidthWithoutEnlarging)
{
    const struct
    {
        int frameWidth, frameHeight;
        qint64 asked;
        QSize planes;
    } cases[] = {
        {1920, 1080, 520, {520, 292}}, // 292.5 rounds down
        {1920, 1080, 1040, {1040, 585}},
        {720, 576, 520, {520, 416}},
        {1920, 1080, 30, {64, 36}}, // the floor of 64
        {1920, 1080, 0, {64, 36}},
        {1920, 1080, -7, {64, 36}},
        {100, 50, 520, {100, 50}}, // never enlarged
        {98, 20, 64, {63, 13}}, // the product lands one short
    };
    const PlaneRenderer renderer;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight << " at " << c.asked);
        const FrameViews views = renderer.views(solid(c.frameWidth, c.frameHeight, Qt::red), true, c.asked);
        ASSERT_TRUE(views.fill && views.key && views.composite);
        EXPECT_EQ(views.fill->size(), c.planes);
        EXPECT_EQ(views.key->size(), c.planes);
        EXPECT_EQ(views.composite->size(), c.planes);
        EXPECT_EQ(PlaneRenderer::planeSize(c.frameWidth, c.frameHeight, c.asked), c.planes);
    }
}

TEST(PlaneRenderer, WithoutKeyTheCompositeIsTheOpaqueFill)
{
    const PlaneRenderer renderer;
    const FrameViews views = renderer.views(solid(80, 40, QColor(10, 200, 30, 0)), false, 520);
    ASSERT_TRUE(views.fill && views.composite);
    EXPECT_FALSE(views.key);
    EXPECT_EQ(views.composite->cacheKey(), views.fill->cacheKey()) << "one image serves both planes";
    EXPECT_EQ(views.fill->pixel(5, 5), qRgb(10, 200, 30)) << "the fill is opaque whatever the alpha";
}

TEST(PlaneRenderer, KeyedPlanes)
{
    const PlaneRenderer renderer;
    // Opaque everywhere: a white key and a composite that looks like the fill.
    FrameViews views = renderer.views(solid(40, 20, QColor(200, 100, 50, 255)), true, 520);
    ASSERT_TRUE(views.fill && views.key && views.composite);
    EXPECT_EQ(views.key->format(), QImage::Format_Grayscale8);
    EXPECT_EQ(views.key->pixel(3, 3), grey(255));
    EXPECT_EQ(views.composite->pixel(3, 3), qRgb(200, 100, 50));
    EXPECT_EQ(views.fill->pixel(39, 19), qRgb(200, 100, 50));

    // Fully transparent: a black key, only the board in the composite, the fill still opaque colour.
    // Squares of 4 pixels counted from the bottom-left corner, the first light (0.6), the next 0.45.
    views = renderer.views(solid(16, 8, QColor(255, 0, 0, 0)), true, 520, 4);
    ASSERT_TRUE(views.fill && views.key && views.composite);
    EXPECT_EQ(views.key->pixel(0, 0), grey(0));
    EXPECT_EQ(views.fill->pixel(0, 0), qRgb(255, 0, 0));
    const QImage &board = *views.composite;
    EXPECT_EQ(board.pixel(0, 7), grey(153));
    EXPECT_EQ(board.pixel(3, 4), grey(153));
    EXPECT_EQ(board.pixel(4, 7), grey(115));
    EXPECT_EQ(board.pixel(0, 3), grey(115));
    EXPECT_EQ(board.pixel(4, 3), grey(153));

    // Half transparent: the colour laid half over the board.
    views = renderer.views(solid(16, 8, QColor(255, 255, 255, 128)), true, 520, 4);
    ASSERT_TRUE(views.composite && views.key);
    EXPECT_EQ(views.key->pixel(0, 0), grey(128));
    EXPECT_EQ(views.composite->pixel(0, 7), grey((255 * 128 + 153 * 127 + 127) / 255));
}

TEST(PlaneRenderer, ReductionAveragesTheSourcePixels)
{
    // Columns alternate black/white and alpha 0/255: halved, every plane pixel is their mean.
    QImage frame(128, 4, QImage::Format_RGBA8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 128; ++x)
            frame.setPixelColor(x, y, x % 2 ? QColor(255, 255, 255, 255) : QColor(0, 0, 0, 0));
    const FrameViews views = PlaneRenderer().views(frame, true, 64);
    ASSERT_TRUE(views.fill && views.key);
    EXPECT_EQ(views.fill->size(), QSize(64, 2));
    EXPECT_EQ(views.fill->pixel(10, 1), grey(128));
    EXPECT_EQ(views.key->pixel(63, 0), grey(128));
}

TEST(PlaneRenderer, PlanesOutliveTheFrameBufferTheyWereRenderedFrom)
{
    QTemporaryDir dir;
    ClipInfo clip;
    clip.width = 4;
    clip.height = 2;
    clip.slotCount = 2;
    clip.slotBytes = 32;
    clip.bufferPath = dir.filePath(QStringLiteral("fb"));
    QFile file(clip.bufferPath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray pixels;
    for (int i = 0; i < 16; ++i)
        pixels += QByteArray("\x20\x40\x60\xff", 4);
    file.write(pixels);
    file.flush();

    auto buffer = FrameBuffer::map(clip);
    ASSERT_TRUE(buffer);
    const FrameViews views = PlaneRenderer().views(buffer->image(0), true, 520);
    buffer.reset();
    file.seek(0);
    file.write(QByteArray(64, '\0'));
    file.close();
    ASSERT_TRUE(views.fill && views.composite);
    EXPECT_EQ(views.fill->pixel(1, 1), qRgb(0x20, 0x40, 0x60));
    EXPECT_EQ(views.composite->pixel(1, 1), qRgb(0x20, 0x40, 0x60));
}

TEST(PlaneRenderer, AnEmptyFrameGivesNoPlanes)
{
    const FrameViews views = PlaneRenderer().views(QImage(), true, 520);
    EXPECT_FALSE(views.fill || views.key || views.composite);
    // Too flat to keep a row once reduced.
    const FrameViews flat = PlaneRenderer().views(solid(2000, 1, Qt::red), true, 64);
    EXPECT_FALSE(flat.fill || flat.key || flat.composite);
}

// The player renders on the shared pool, whose threads may all be busy (it has one on a machine with one
// processor): a rendering must then still end, on the thread it runs on.
TEST(PlaneRenderer, RendersWhenEveryThreadOfThePoolIsBusy)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const PlaneRenderer renderer;
    const QImage frame = solid(1920, 1080, QColor(200, 80, 40, 255));
    QFuture<FrameViews> rendering
        = QtConcurrent::run([&renderer, &frame] { return renderer.views(frame, true, 1000, 24); });
    const bool ended = QTest::qWaitFor([&] { return rendering.isFinished(); }, TestWait::hangMs);
    // More threads let a rendering stuck waiting for one go on, so a failure does not hang the program.
    pool->setMaxThreadCount(threads);
    rendering.waitForFinished();
    EXPECT_TRUE(ended) << "the rendering waited for a thread that it held itself";
    const FrameViews views = rendering.result();
    ASSERT_TRUE(views.fill && views.key);
    EXPECT_EQ(views.fill->size(), QSize(1000, 562));
    EXPECT_EQ(views.fill->pixel(999, 561), qRgb(200, 80, 40));
    EXPECT_EQ(views.key->pixel(0, 0), grey(255));
}
