/*
 * Tests the engine check view. ContentView is given a function that returns the engine's Layout,
 * asks the engine when it is first shown, and emits answered once an answer or an error arrives.
 * The layouts point python3 at a fake probe engine whose answer depends on the folder name:
 * "found", "missing" or "long". The layout function can also throw an EngineError to drive the
 * error text. The tests read the results back through the visible labels, the button's text and
 * state, and the busy(), probe() and error() accessors, and also check the static rows() table on
 * its own.
 */
#include "Orvane/app/ContentView.h"
#include "Orvane/engine/EngineError.h"
#include "TestWait.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The fake engine answers according to the engine folder's name.
Layout fakeEngine(const QString &mode)
{
    return Layout {QStringLiteral("/usr/bin/python3"),
                   QStringLiteral(ORVANE_FAKE_PROBE_ENGINE),
                   QStringLiteral("/nonexistent/") + mode,
                   QStringLiteral("/nonexistent/bin")};
}

// Visibility is judged relative to the view, so the labels can be read before the view itself is
// shown. Empty labels are skipped.
QStringList visibleTexts(const QWidget &view)
{
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&view) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Answers may come synchronously (a discovery failure), so the spy is set up before asking.
bool waitForAnswers(QSignalSpy &answered, int count)
{
    // wait() returns after any one emission, hence the loop. An answer that came synchronously may
    // already meet the count. Each wait may take up to hangMs before the function gives up with
    // false.
    while (answered.count() < count) {
        if (!answered.wait(TestWait::hangMs))
            return false;
    }
    return true;
}

} // namespace

// rows() gives six pairs in a fixed order. In this example the 512 header bytes become "512
// bytes", the two standards are joined with ", ", and the two function names are counted as "2
// reachable".
TEST(EngineCheck, RowsOfAnAnswer)
{
    ProbeResult probe;
    probe.engineVersion = QStringLiteral("1.11.0");
    probe.swsHeaderBytes = 512;
    probe.videoStandards = {QStringLiteral("1080i50"), QStringLiteral("720p50")};
    probe.conversionFunctions = {QStringLiteral("to_kahuna_sws"), QStringLiteral("to_sony_tga")};
    probe.python = QStringLiteral("Python 3.11.2");
    probe.ffmpegOk = true;
    probe.ffmpeg = QStringLiteral("ffmpeg version 5.1");
    using Rows = QList<std::pair<QString, QString>>;
    EXPECT_EQ(ContentView::rows(probe),
              (Rows {{QStringLiteral("Engine"), QStringLiteral("orvane.py 1.11.0")},
                     {QStringLiteral("Built a header"), QStringLiteral("512 bytes")},
                     {QStringLiteral("Standards"), QStringLiteral("1080i50, 720p50")},
                     {QStringLiteral("Conversions"), QStringLiteral("2 reachable")},
                     {QStringLiteral("Python"), QStringLiteral("Python 3.11.2")},
                     {QStringLiteral("ffmpeg"), QStringLiteral("found")}}));

    // A default-built probe: with no standards the value is empty, no functions gives "0
    // reachable", and a missing ffmpeg gives "MISSING — " followed by the empty ffmpeg text.
    ProbeResult bare;
    bare.ffmpegOk = false;
    const Rows rows = ContentView::rows(bare);
    EXPECT_EQ(rows.at(2).second, QString());
    EXPECT_EQ(rows.at(3).second, QStringLiteral("0 reachable"));
    EXPECT_EQ(rows.at(5).second, QStringLiteral("MISSING — "));
}

TEST(EngineCheck, AsksOnShowingAndShowsTheAnswer)
{
    ContentView view([] { return fakeEngine(QStringLiteral("found")); });
    // Before the view is shown nothing has been asked, and the placeholder label is visible.
    EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("Not asked yet.")));
    QSignalSpy answered(&view, &ContentView::answered);
    // Showing the view starts the request. From then until the answer the button reads "Asking…"
    // and is disabled.
    view.show();
    auto *button = view.findChild<QPushButton *>();
    EXPECT_EQ(button->text(), QStringLiteral("Asking…"));
    EXPECT_FALSE(button->isEnabled());
    // Return while the request is under way asks nothing more.
    QTest::keyClick(&view, Qt::Key_Return);

    ASSERT_TRUE(waitForAnswers(answered, 1));
    const QStringList texts = visibleTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("orvane.py 1.11.0")));
    EXPECT_TRUE(texts.contains(QStringLiteral("found")));
    // The engine path label comes from the fake engine's answer. The Layout above does not hold
    // this path.
    EXPECT_TRUE(texts.contains(QStringLiteral("/opt/orvane/engine/orvane.py")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Not asked yet.")));
    EXPECT_EQ(button->text(), QStringLiteral("Ask the engine"));
    EXPECT_TRUE(button->isEnabled());
    // The pause gives any request started by the earlier Return key time to answer. The count must
    // stay at one.
    QTest::qWait(400);
    EXPECT_EQ(answered.count(), 1);

    // Now that the button is enabled, Return starts a new request at once, which busy() shows
    // before the answer arrives.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(view.busy()) << "Return asks again once the button is enabled";
    ASSERT_TRUE(waitForAnswers(answered, 2));
}

TEST(EngineCheck, MissingFfmpegShowsTheEnginesText)
{
    ContentView view([] { return fakeEngine(QStringLiteral("missing")); });
    QSignalSpy answered(&view, &ContentView::answered);
    view.show();
    ASSERT_TRUE(waitForAnswers(answered, 1));
    const QStringList texts = visibleTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("MISSING — ")));
    EXPECT_TRUE(texts.contains(QStringLiteral("0 reachable")));
}

TEST(EngineCheck, DiscoveryFailureInRedThenALaterAnswerReplacesIt)
{
    // The layout function is called again on each ask. The first call throws notFound and the
    // second returns the fake engine.
    int attempts = 0;
    ContentView view([&attempts]() -> Layout {
        if (attempts++ == 0)
            throw EngineError::notFound(QStringLiteral("the engine"));
        return fakeEngine(QStringLiteral("found"));
    });
    QSignalSpy answered(&view, &ContentView::answered);
    view.show();
    ASSERT_TRUE(waitForAnswers(answered, 1));
    // notFound given "the engine" is shown as "Could not find the engine." and leaves no probe
    // result.
    EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("Could not find the engine.")));
    EXPECT_FALSE(view.probe().has_value());

    view.findChild<QPushButton *>()->click();
    ASSERT_TRUE(waitForAnswers(answered, 2));
    // A successful answer clears the earlier error, and its label disappears.
    EXPECT_FALSE(view.error().has_value());
    EXPECT_FALSE(visibleTexts(view).contains(QStringLiteral("Could not find the engine.")));
    EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("orvane.py 1.11.0")));
}

TEST(EngineCheck, FailureTextIsShownAsItIsNotAsMarkup)
{
    // The message holds character entities. Shown as plain text, the label must match it exactly.
    const QString message = QStringLiteral("&lt;engine&gt; refused");
    ContentView view([&message]() -> Layout { throw EngineError::failed(message); });
    QSignalSpy answered(&view, &ContentView::answered);
    view.show();
    ASSERT_TRUE(waitForAnswers(answered, 1));
    const auto labels = view.findChildren<QLabel *>();
    const auto found = std::find_if(
        labels.begin(), labels.end(), [&](const QLabel *label) { return label->text() == message; });
    ASSERT_NE(found, labels.end());
    // Read as markup, the entities would turn into the brackets and the longest unbreakable piece shrink.
    EXPECT_GE((*found)->minimumSizeHint().width(),
              (*found)->fontMetrics().horizontalAdvance(QStringLiteral("&lt;engine&gt;")));
}

TEST(EngineCheck, LongValuesStayWithinTheWindow)
{
    // Starting at the minimum size forces the long fake answers to wrap, not widen the window.
    ContentView view([] { return fakeEngine(QStringLiteral("long")); });
    view.resize(view.minimumSize());
    QSignalSpy answered(&view, &ContentView::answered);
    view.show();
    ASSERT_TRUE(waitForAnswers(answered, 1));
    // Gives the layout a moment to settle after the answer before geometry is measured.
    QTest::qWait(100);

    const QStringList wanted
        = {QStringLiteral("1080i50, 1080i59.94, 1080p25, 1080p50, 1080p59.94, 720p50, 720p59.94"),
           QStringLiteral("orvane-bridge 1.11.0 (native, FFmpeg 5.1.9-0+deb12u1 libraries, "
                          "Debian GNU/Linux 12)")};
    for (const QString &text : wanted) {
        const auto labels = view.findChildren<QLabel *>();
        const auto found = std::find_if(
            labels.begin(), labels.end(), [&](const QLabel *label) { return label->text() == text; });
        ASSERT_NE(found, labels.end()) << text.toStdString();
        const QLabel *label = *found;
        // The label's rectangle mapped into the view's coordinates. Its right edge must not pass
        // the view's right edge.
        const QRect shown = QRect(label->mapTo(&view, QPoint(0, 0)), label->size());
        EXPECT_LE(shown.right(), view.rect().right()) << text.toStdString();
        // Measures the word-wrapped text at the label's own width with room to spare in height.
        // The wrapped text must fit inside the label in both directions.
        const QRect needed = label->fontMetrics().boundingRect(
            QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), label->width()) << text.toStdString();
        EXPECT_LE(needed.height(), label->height()) << text.toStdString();
    }
}
