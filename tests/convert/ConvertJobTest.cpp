/*
 * Checks ConvertJob against the argument objects it is given: the output name it derives for each
 * format and row, the error text when a job cannot start, and how parseFrameRate reads MOV frame
 * rates. job() builds the arguments with makeJob and a fixed destination, and errorOf() turns a
 * thrown CommandError into its text.
 */
#include "convert/ConvertJob.h"
#include "JobText.h"
#include "core/CommandError.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

QJsonObject job(const QString &format, const QString &standard = QStringLiteral("1080i50"))
{
    return makeJob(format, standard, QStringLiteral("/tmp/out"), {});
}

QString errorOf(const QJsonObject &args)
{
    // Returns empty when the job parses. Exceptions other than CommandError are not caught and
    // fail the test.
    try {
        ConvertJob::fromArgs(args);
    } catch (const CommandError &error) {
        return error.text();
    }
    return {};
}

TEST(ConvertJob, OutputNamesMatchWhatTheWindowPredicts)
{
    // The number is trimmed, so " 12 " gives "12.SWS", and an unusable number gives an empty name.
    // For the MOV format a blank number keeps the source name, while a chosen one gets ".mov"
    // appended.
    struct Case
    {
        const char *format;
        const char *sourceName;
        const char *number;
        const char *expected;
    } cases[] = {
        {"Kahuna SWS", "Opener.mov", " 12 ", "12.SWS"},
        {"Kahuna SWS", "Opener.mov", "0", ""},
        {"K-Frame EIF", "Opener.mov", "7", "0007.eif"},
        {"Sony TGA", "Opener.mov", "wipe", "WIPE"},
        {"Sony TGA", "Opener.mov", "wip", ""},
        {"QuickTime MOV", "Opener.mov", "  ", "Opener.mov"},
        {"QuickTime MOV", "a.b.mov", "", "a.b.mov"},
        {"QuickTime MOV", "Opener.mov", "Promo", "Promo.mov"},
        {"QuickTime MOV", "Opener.mov", "a:b", ""},
        {"K-Frame TGA", "Logo.png", "ignored", "Logo"},
        {"TGA Sequence", "WIPE_A", "", "WIPE_A"},
        {"TGA Sequence", "Logo", "", "Logo"},
        // A source name that would climb out of the destination or hide the output gives no name.
        {"TGA Sequence", "..", "", ""},
        {"TGA Sequence", ".hidden", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + c.sourceName + " / " + c.number);
        const ConvertJob parsed = ConvertJob::fromArgs(job(QString::fromUtf8(c.format)));
        // Only the source name and the number vary between cases; the first three fields stay
        // fixed.
        ConvertRow row {"id", "clip", "/src/x", QString::fromUtf8(c.sourceName), QString::fromUtf8(c.number)};
        EXPECT_EQ(parsed.outputName(row), QString::fromUtf8(c.expected));
    }
}

TEST(ConvertJob, RefusesJobsThatCannotStart)
{
    // Format names are matched with case, so "Kahuna swS" is refused.
    EXPECT_EQ(errorOf(job("Kahuna swS")), "Unknown output format \"Kahuna swS\".");
    EXPECT_EQ(errorOf(job("Kahuna SWS", "1080x50")), "Unknown video standard \"1080x50\".");
    // MOV output takes no standard.
    EXPECT_EQ(errorOf(job("QuickTime MOV", "anything")), QString());

    QJsonObject mixed = job("Kahuna SWS");
    mixed["inputType"] = "mixed_error";
    // Mixed input is refused both when the caller marks it as mixed and when items of different
    // kinds appear together.
    EXPECT_TRUE(errorOf(mixed).startsWith("Those files cannot be converted in one batch"));

    QJsonObject bothWays = job("Kahuna SWS");
    bothWays["items"]
        = QJsonArray {QJsonObject {{"id", "a"}, {"kind", "sws"}, {"path", "/a.SWS"}, {"name", "a.SWS"}},
                      QJsonObject {{"id", "b"}, {"kind", "clip"}, {"path", "/b.mov"}, {"name", "b.mov"}}};
    EXPECT_TRUE(errorOf(bothWays).startsWith("Those files cannot be converted in one batch"));

    QJsonObject badItems = job("Kahuna SWS");
    badItems["items"] = "nope";
    EXPECT_TRUE(errorOf(badItems).startsWith("Bad arguments for \"convert\""));
}

TEST(ConvertJob, ReadsMovFrameRates)
{
    struct Case
    {
        const char *text;
        int num, den;
    } cases[] = {{"23.976", 24000, 1001},
                 {"29.97", 30000, 1001},
                 {"59.94", 60000, 1001},
                 {"24", 24, 1},
                 {"60", 60, 1},
                 {"fast", 25, 1},
                 {"", 25, 1},
                 {"-5", 25, 1}};
    for (const Case &c : cases) {
        // Both outputs start at 0, so each case proves that the call writes them. Text that is not
        // a positive number falls back to 25/1.
        int num = 0, den = 0;
        parseFrameRate(QString::fromUtf8(c.text), num, den);
        EXPECT_EQ(num, c.num) << c.text;
        EXPECT_EQ(den, c.den) << c.text;
    }
}

} // namespace
