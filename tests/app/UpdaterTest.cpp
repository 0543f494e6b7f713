/*
 * Tests the update check from end to end: version parsing and comparison, manifest decoding, the
 * Updater against a local TestHttpServer, and the UpdateBanner that watches the Updater. The
 * UpdaterCheck tests point the updater at the server in SetUp, choose a reply with respond(), and
 * run check() to its end with QCoro::waitFor, so each assertion sees a finished check. In the
 * cases here, automatic checks (manual false) leave no report and manual ones set one. A failed
 * check keeps the release that an earlier check found.
 */
#include "TestHttpServer.h"

#include "Orvane/app/UpdateBanner.h"
#include "Orvane/app/Updater.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace {

TEST(UpdaterParse, VersionTexts)
{
    using V = Updater::Version;
    const struct
    {
        const char *text;
        std::optional<V> parsed;
    } cases[] = {
        {"1.2", V {1, 2, 0, 0}},
        {"1.2.3.4", V {1, 2, 3, 4}},
        {"01.002", V {1, 2, 0, 0}},
        {" \t1.7\t ", V {1, 7, 0, 0}},
        {"9223372036854775807", V {9223372036854775807LL, 0, 0, 0}},
        {"", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1", std::nullopt},
        {"1.2a", std::nullopt},
        {"+1.2", std::nullopt},
        {"1. 2", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.11.0-beta", std::nullopt},
        {"1.2\n", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\u0661.2", std::nullopt}, // an Arabic-Indic digit is no ASCII digit
    };
    for (const auto &c : cases)
        EXPECT_EQ(Updater::parse(QString::fromUtf8(c.text)), c.parsed) << c.text;
}

TEST(UpdaterParse, IsNewer)
{
    // Parts are compared as numbers, with missing parts counted as zero: "1.12.0" beats "1.9.0",
    // and "1.2" against "1.2.0" is false both ways. When either side does not parse, as with
    // "1.11.0-beta", the result is false.
    const struct
    {
        const char *candidate;
        const char *reference;
        bool newer;
    } cases[] = {
        {"1.7.1", "1.7", true},
        {"2.0", "1.99.99", true},
        {"1.12.0", "1.9.0", true},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.11.0", "1.11.0", false},
        {"1.11.0", "1.11", false},
        {"1.10.3", "1.11.0", false},
        {"1.11.0-beta", "1.0", false},
        {"2.0", "1.11.0-beta", false},
        {"0.0.1", "0.0.0", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Updater::isNewer(c.candidate, c.reference), c.newer)
            << c.candidate << " vs " << c.reference;
}

TEST(UpdateManifestDecode, Bodies)
{
    // The unknown member "x" is ignored and a null "page" counts as absent, so releaseLink() falls
    // back to "download".
    const auto full = UpdateManifest::decode(
        R"({"version":"2.0","released":"2026-01-01","summary":"S","download":"https://d","page":null,"x":[1]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version, "2.0");
    EXPECT_EQ(full->released, "2026-01-01");
    EXPECT_EQ(full->summary, "S");
    EXPECT_FALSE(full->page);
    EXPECT_EQ(full->releaseLink(), "https://d");

    // Each body is refused: a number as version, no version, an array at the top, a page that is
    // not text, an HTML page and an empty body.
    for (const char *bad : {R"({"version":2})",
                            R"({"summary":"no version"})",
                            R"(["version"])",
                            R"({"version":"2.0","page":5})",
                            "<html>Not found</html>",
                            ""})
        EXPECT_FALSE(UpdateManifest::decode(bad)) << bad;
}

class UpdaterCheck : public ::testing::Test
{
protected:
    // The server listens from its construction, so its URL is known before any check is run.
    void SetUp() override { updater.setManifestURL(server.url()); }
    void check(bool manual) { QCoro::waitFor(updater.check(manual)); }

    TestHttpServer server;
    Updater updater;
    // Read once, to build the report texts that are expected.
    const QString running = Updater::version();
};

TEST_F(UpdaterCheck, NewerReleaseIsAvailableAndManualCheckUndoesLater)
{
    server.respond(200, R"({"version":"999.0","summary":"Faster"})");
    check(false);
    ASSERT_TRUE(updater.available());
    EXPECT_EQ(updater.available()->version, "999.0");
    EXPECT_FALSE(updater.report());
    EXPECT_FALSE(updater.checking());

    // A dismissal outlives an automatic check that finds the same release, but a manual check
    // undoes it. When a newer release is found, even the manual check sets no report.
    updater.setDismissed(true);
    check(false);
    EXPECT_TRUE(updater.dismissed());
    check(true);
    EXPECT_FALSE(updater.dismissed());
    EXPECT_FALSE(updater.report());
}

TEST_F(UpdaterCheck, OlderReleaseClearsTheBannerAndReportsWhenManual)
{
    server.respond(200, R"({"version":"999.0"})");
    check(false);
    // A release older than the running one clears the banner on an automatic check too. Only the
    // manual check reports.
    server.respond(200, R"({"version":"0.1"})");
    check(false);
    EXPECT_FALSE(updater.available());
    EXPECT_FALSE(updater.report());
    check(true);
    EXPECT_EQ(updater.report(), "You are on the latest version.\n\nOrvane " + running + ".");
}

TEST_F(UpdaterCheck, FailuresKeepTheBannerAndReportOnlyWhenManual)
{
    server.respond(200, R"({"version":"999.0"})");
    check(false);
    // Four kinds of failure: an error status with a valid body, an empty 500, an HTML body, and a
    // body longer than maxManifestBytes. The last is padded with spaces so it would decode if it
    // were read whole.
    const struct
    {
        int status;
        QByteArray body;
    } failures[] = {
        {404, R"({"version":"1000.0"})"},
        {500, ""},
        {200, "<html><body>Service moved</body></html>"},
        {200, QByteArray(Updater::maxManifestBytes + 10, ' ') + R"({"version":"1000.0"})"},
    };
    for (const auto &failure : failures) {
        server.respond(failure.status, failure.body);
        check(false);
        EXPECT_FALSE(updater.report()) << failure.status;
        check(true);
        EXPECT_EQ(updater.report(),
                  "Could not check for updates just now.\n\nYou are running Orvane " + running + ".")
            << failure.status;
        ASSERT_TRUE(updater.available());
        EXPECT_EQ(updater.available()->version, "999.0");
        // Clears the manual report so that the next round's automatic check is judged on its own.
        updater.clearReport();
    }
}

TEST_F(UpdaterCheck, NoServerIsAFailedCheck)
{
    // Nothing listens on port 1 of the loopback, so the refused connection must count as a failed
    // check.
    updater.setManifestURL(QUrl(QStringLiteral("http://127.0.0.1:1/orvane/version.json")));
    check(true);
    EXPECT_TRUE(updater.report()->startsWith("Could not check for updates just now."));
}

TEST_F(UpdaterCheck, SecondCheckWhileOneRunsDoesNothing)
{
    server.respond(200, R"({"version":"0.1"})");
    // The request stays unanswered, so the first check is still running while the second is made.
    server.hold();
    QSignalSpy checking(&updater, &Updater::checkingChanged);
    QCoro::Task<void> automatic = updater.check(false);
    ASSERT_TRUE(updater.checking());
    // A check already runs, so this one sends no request and sets no report, even though it is
    // manual.
    QCoro::waitFor(updater.check(true)); // returns at once
    EXPECT_FALSE(updater.report());
    server.release();
    QCoro::waitFor(automatic);
    EXPECT_FALSE(updater.checking());
    EXPECT_FALSE(updater.report());
    EXPECT_EQ(server.requestCount(), 1);
    // One change when the single check starts and one when it ends.
    EXPECT_EQ(checking.count(), 2);
}

TEST(UpdateBannerTest, ShowsWhileAvailableAndNotDismissed)
{
    TestHttpServer server;
    Updater updater;
    updater.setManifestURL(server.url());
    QWidget window;
    // The banner is a child of the window, which deletes it.
    auto *banner = new UpdateBanner(&updater, &window);
    window.show();
    EXPECT_FALSE(banner->isVisible());

    server.respond(200, R"({"version":"999.1","page":"","download":"https://example.org/orvane.deb"})");
    QCoro::waitFor(updater.check(false));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->findChild<QLabel *>("headline")->text(), "Orvane 999.1 is available");
    // The manifest has no summary, so the summary label stays hidden.
    EXPECT_FALSE(banner->findChild<QLabel *>("summary")->isVisible());
    // An empty page is chosen over the download link, and it is no URL.
    EXPECT_FALSE(banner->findChild<QPushButton *>("download")->isVisible());

    // "Later" only dismisses. The release stays available, yet the banner hides.
    banner->findChild<QPushButton *>("later")->click();
    EXPECT_TRUE(updater.dismissed());
    EXPECT_FALSE(banner->isVisible());
}

TEST(UpdateBannerTest, DownloadOnlyForHttpsLinks)
{
    const struct
    {
        std::optional<QString> link;
        bool offered;
    } cases[] = {
        {QStringLiteral("https://example.org/orvane/"), true},
        {QStringLiteral("http://example.org/orvane/"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("https://"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    // Only an https link with a host is offered. An empty text and no link at all give nothing.
    for (const auto &c : cases)
        EXPECT_EQ(UpdateBanner::downloadLink(c.link).has_value(), c.offered)
            << c.link.value_or("(none)").toStdString();
}

} // namespace

TEST(UpdateBannerTest, SummaryWithLineBreaksKeepsToTwoLines)
{
    TestHttpServer server;
    Updater updater;
    updater.setManifestURL(server.url());
    QWidget window;
    auto *banner = new UpdateBanner(&updater, &window);
    window.resize(900, 200);
    window.show();

    server.respond(
        200, R"({"version":"999.1","summary":"Faster SWS.\nNew EIF reader.\nTGA fixes.\nPlayer fixes."})");
    QCoro::waitFor(updater.check(false));
    // Lets the layout settle so that the label has its final width before it is measured.
    QTest::qWait(50);
    const auto *summary = banner->findChild<QLabel *>("summary");
    ASSERT_TRUE(summary->isVisible());
    // This is the height the wrapped text needs at the label's width. Less than three line
    // spacings means it shows in two lines at most, although the summary holds three line breaks.
    const QRect needed = summary->fontMetrics().boundingRect(
        QRect(0, 0, summary->width(), 100000), Qt::TextWordWrap, summary->text());
    EXPECT_LT(needed.height(), 3 * summary->fontMetrics().lineSpacing()) << summary->text().toStdString();
    EXPECT_TRUE(summary->text().startsWith("Faster SWS.")) << summary->text().toStdString();
}
