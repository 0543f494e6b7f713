/*
 * Checks each typed request of Engine against a scripted fake engine: the command name and
 * argument object it writes, and that it decodes a given result into its record. A second table
 * checks how a reply that refuses, lacks a result or has the wrong shape fails its request, either
 * as EngineError or as DecodeError.
 */
#include "ClientTestSupport.h"
#include "Orvane/engine/DecodeError.h"
#include "Orvane/engine/EngineError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One typed request: the command and arguments the engine must read, the result the engine answers
// with, and a call that sends the request and checks one decoded field.
struct RequestCase
{
    const char *cmd;
    const char *args; // the "args" object the engine must receive
    const char *result; // the engine's "result"
    std::function<void(Engine &)> call;
};

// Invalid JSON gives an empty object.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(EngineRequests, EachTypedRequestSendsItsCommandAndArgumentsAndDecodesItsRecord)
{
    const RequestCase cases[] = {
        {"ping", "{}", R"({"pong":true})", [](Engine &e) { EXPECT_TRUE(runTask(e.ping()).pong); }},
        {"estimate",
         R"({"format":"Kahuna SWS","standard":"1080i50","frames":50,"sourceFps":29.97,"hasKey":true})",
         R"({"bytes":10,"frames":5})",
         [](Engine &e) {
             EXPECT_EQ(
                 runTask(e.estimate(QStringLiteral("Kahuna SWS"), QStringLiteral("1080i50"), 50, 29.97, true))
                     .bytes,
                 10);
         }},
        {"probe",
         "{}",
         R"({"engine_version":"1.11.0","engineFile":"/e/orvane.py","python":"3","python_executable":"/p",
             "videoStandards":["1080i50"],"conversionFunctions":[],"sws_header_bytes":512,"ffmpegOk":true,
             "ffmpeg":"ok"})",
         [](Engine &e) { EXPECT_EQ(runTask(e.probe()).swsHeaderBytes, 512); }},
        {"scan",
         R"({"paths":["/in/a.mov","/in/b"],"current":"mov_only"})",
         R"({"items":[],"inputType":"mov_only","hasAudio":false,"hasTgaSeq":false})",
         [](Engine &e) {
             EXPECT_EQ(runTask(e.scan({QStringLiteral("/in/a.mov"), QStringLiteral("/in/b")},
                                      QStringLiteral("mov_only")))
                           .inputType,
                       QStringLiteral("mov_only"));
         }},
        {"sequences_in",
         R"({"folder":"/in"})",
         R"({"firsts":["/in/A0001.tga"],"members":[],"count":1})",
         [](Engine &e) { EXPECT_EQ(runTask(e.sequences(QStringLiteral("/in"))).count, 1); }},
        {"validate",
         R"({"mode":"sony","dest":"/out","entries":[{"label":"row 1","value":"WIP"},
             {"label":"row 2","value":"WIPE"},{"label":"row 3","value":" WIPE"}]})",
         R"({"codes":["invalid","duplicate","duplicate"],"problems":[],"names":["","WIPE","WIPE"]})",
         [](Engine &e) {
             // The plain values become entries labelled "row 1", "row 2" and "row 3" by position,
             // and " WIPE" goes out untrimmed.
             const auto validation = runTask(
                 e.validate(QStringLiteral("sony"),
                            QStringLiteral("/out"),
                            {QStringLiteral("WIP"), QStringLiteral("WIPE"), QStringLiteral(" WIPE")}));
             EXPECT_EQ(
                 validation.codes,
                 QStringList(
                     {QStringLiteral("invalid"), QStringLiteral("duplicate"), QStringLiteral("duplicate")}));
         }},
        {"convert",
         R"({"split":true,"dest":"/out","files":{}})",
         R"({"converted":2})",
         [](Engine &e) {
             // The ArgMap given to convert becomes the "args" object unchanged, as the expected
             // {"split":true,"dest":"/out","files":{}} shows.
             const ArgMap job {{QStringLiteral("split"), Arg::boolean(true)},
                               {QStringLiteral("dest"), Arg::string(QStringLiteral("/out"))},
                               {QStringLiteral("files"), Arg::dict({})}};
             EXPECT_EQ(runTask(e.convert(job)).converted, 2);
         }},
        {"cancel",
         "{}",
         R"({"cancelling":true})",
         [](Engine &e) { EXPECT_TRUE(runTask(e.cancel()).cancelling); }},
        {"player_open",
         R"({"path":"/in/a.mov","slots":8})",
         R"({"kind":"mov","width":320,"height":180,"frames":50,"fps":25,"has_key":true,"hasAudio":true,
             "detail":"d","name":"a","duration":"2s","buffer_path":"/tmp/fb","slots":8,"slotBytes":230400})",
         [](Engine &e) {
             EXPECT_EQ(runTask(e.playerOpen(QStringLiteral("/in/a.mov"), 8)).bufferPath,
                       QStringLiteral("/tmp/fb"));
         }},
        {"player_frame",
         R"({"index":3,"slot":1})",
         R"({"index":3,"slot":1})",
         [](Engine &e) { EXPECT_EQ(runTask(e.playerFrame(3, 1)).slot, 1); }},
        {"player_audio",
         "{}",
         R"({"levels":[[-12.5,-13.0]],"wav":"/tmp/a.wav"})",
         [](Engine &e) { EXPECT_EQ(runTask(e.playerAudio()).levels.size(), 1); }},
        {"player_close",
         "{}",
         R"({"closed":true})",
         [](Engine &e) { EXPECT_TRUE(runTask(e.playerClose()).closed); }},
    };

    QString script;
    // Each case becomes one script step that reads one request and answers it. The result is
    // parsed and written again in compact form because a reply must fit on one line, and the probe
    // and validate results span two. The n-th step answers with $n, so the table order must match
    // the order of the calls below.
    for (size_t i = 0; i < std::size(cases); ++i)
        script += QStringLiteral("read 1\nsend {\"id\":$%1,\"ok\":true,\"result\":%2}\n")
                      .arg(i + 1)
                      .arg(QString::fromUtf8(
                          QJsonDocument(object(cases[i].result)).toJson(QJsonDocument::Compact)));
    FakeTree tree(script);
    Engine engine(tree.locator());
    // Each call runs to its end before the next is sent, so one child plays the whole script in
    // order.
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.cmd);
        c.call(engine);
    }

    const auto requests = tree.requests();
    ASSERT_EQ(requests.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(requests[i].value(QLatin1String("cmd")).toString(), QString::fromUtf8(cases[i].cmd));
        // Arguments compare as JSON objects, so key order and spacing in the table do not matter.
        EXPECT_EQ(requests[i].value(QLatin1String("args")).toObject(), object(cases[i].args)) << cases[i].cmd;
    }
}

TEST(EngineRequests, ARefusedOrMalformedReplyFailsItsRequest)
{
    struct Case
    {
        const char *reply; // without its "id"
        const char *failure;
        bool decodeError;
    };
    // A refusal fails with the engine's error text, or with "the engine gave no reason" when none
    // is given; ok true with a null or missing result fails the same way. A result of the wrong
    // shape, such as a pong of 1, or a reply without "ok", throws DecodeError instead, even when
    // ok is false and an error is given.
    const Case cases[] = {
        {R"("ok":false,"error":"The disk is full.")", "The disk is full.", false},
        {R"("ok":false)", "the engine gave no reason", false},
        {R"("ok":true,"result":null)", "the engine gave no reason", false},
        {R"("ok":true)", "the engine gave no reason", false},
        {R"("ok":true,"result":{"pong":1})", "", true},
        {R"("ok":false,"error":"refused","result":{"pong":"yes"})", "", true},
        {R"("result":{"pong":true})", "", true},
    };
    // The id is added here, so each reply answers the ping sent at its turn.
    QString script;
    for (size_t i = 0; i < std::size(cases); ++i)
        script += QStringLiteral("read 1\nsend {\"id\":$%1,%2}\n")
                      .arg(i + 1)
                      .arg(QString::fromUtf8(cases[i].reply));
    FakeTree tree(script);
    Engine engine(tree.locator());
    // All pings go to the same child in turn. An exception of any other type escapes and fails the
    // test.
    for (const Case &c : cases) {
        try {
            runTask(engine.ping());
            ADD_FAILURE() << c.reply << " succeeded";
        } catch (const EngineError &error) {
            EXPECT_FALSE(c.decodeError) << c.reply;
            EXPECT_EQ(error.kind(), EngineError::Kind::failed) << c.reply;
            EXPECT_EQ(error.description(), QString::fromUtf8(c.failure)) << c.reply;
        } catch (const DecodeError &) {
            EXPECT_TRUE(c.decodeError) << c.reply;
        }
    }
}
