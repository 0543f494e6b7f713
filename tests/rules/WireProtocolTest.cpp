/*
 * Checks both directions of the engine's line protocol. Request::encode turns a command and its
 * Arg values into one compact JSON line. Envelope decodes a reply line into an id plus either a
 * typed result record or a failure text, and throws a DecodeError that names the bad field.
 * BridgeEvent reads objects that carry an event key, and ReplyObject::camelCaseKey lets a reply
 * spell the same record field in snake_case or camelCase.
 */
#include "JsonText.h"
#include "Orvane/engine/BridgeEvent.h"
#include "Orvane/engine/Envelope.h"
#include "Orvane/engine/Pong.h"
#include "Orvane/engine/ProbeResult.h"
#include "Orvane/engine/ReplyObject.h"
#include "Orvane/engine/Request.h"
#include "Orvane/engine/ScanResult.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

// The value of argument `key` in a written request line.
QJsonValue writtenArg(const QByteArray &line, const char *key)
{
    // Gives an undefined value when the line is not a JSON object or lacks the key, so a failed
    // lookup shows up as a mismatch in the calling test.
    return QJsonDocument::fromJson(line).object().value("args").toObject().value(QLatin1String(key));
}

TEST(Request, IsOneCompactLineWithEmptyArgs)
{
    // Keys come out sorted as args, cmd, id with no spaces, and an empty argument map is still
    // written as {}.
    EXPECT_EQ(Request::encode(1, "ping"), QByteArray("{\"args\":{},\"cmd\":\"ping\",\"id\":1}\n"));
    // A line break inside a text is escaped, so the request stays one line.
    const QByteArray line = Request::encode(7, "scan", {{"current", Arg::string("a\nb\r")}});
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith("}\n"));
    EXPECT_FALSE(line.contains('\r'));
    EXPECT_FALSE(line.contains(' '));
}

TEST(Request, EscapesEverySlashAndReadsBackUnchanged)
{
    const QString path = QStringLiteral("/Volumes/Store/clips/é/a.mov");
    const QByteArray line = Request::encode(2, "scan", {{"paths", Arg::strings({path})}});
    // Every slash is written as \/, which JSON allows, and reading the line back gives the path
    // with its non-ASCII letter intact.
    EXPECT_TRUE(line.contains(R"("\/Volumes\/Store\/clips\/)"));
    EXPECT_FALSE(line.contains(R"("/)"));
    EXPECT_EQ(writtenArg(line, "paths").toArray().at(0).toString(), path);
}

TEST(Request, ArgCasesBecomeTheirJson)
{
    // entries wraps each text in an object labelled by its 1-based row and keeps spaces and
    // near-duplicates as they are. items writes each map as an object, empty ones too, and dict
    // nests. 9007199254740993 is 2^53 + 1, which a double cannot hold exactly.
    const QList<std::pair<Arg, QByteArray>> table {
        {Arg::string("x"), R"("x")"},
        {Arg::strings({}), R"([])"},
        {Arg::strings({"a", "b"}), R"(["a","b"])"},
        {Arg::integer(9007199254740993), R"(9007199254740993)"},
        {Arg::integer(-1), R"(-1)"},
        {Arg::floating(29.97), R"(29.97)"},
        {Arg::boolean(false), R"(false)"},
        {Arg::entries({"WIP", "WIPE", " WIPE "}),
         R"([{"label":"row 1","value":"WIP"},{"label":"row 2","value":"WIPE"},{"label":"row 3","value":" WIPE "}])"},
        {Arg::items({{{"id", "r1"}, {"number", "07"}}, {}}), R"([{"id":"r1","number":"07"},{}])"},
        {Arg::dict({}), R"({})"},
        {Arg::dict({{"outer", Arg::dict({{"entries", Arg::entries({"1"})}, {"n", Arg::integer(3)}})}}),
         R"({"outer":{"entries":[{"label":"row 1","value":"1"}],"n":3}})"},
    };
    for (const auto &[arg, expected] : table) {
        const QByteArray line = Request::encode(1, "x", {{"a", arg}});
        // This compares values rather than text; the check below looks at the written bytes for
        // integers.
        EXPECT_EQ(writtenArg(line, "a"), jsonValue(expected)) << expected.constData();
        // The written text keeps 64-bit integers exact (no detour through a double).
        if (arg.kind() == Arg::Kind::integer)
            EXPECT_TRUE(line.contains(expected)) << line.constData();
    }
}

TEST(ReplyKeys, SnakeCaseBecomesCamelCase)
{
    // Only keys that contain an underscore change. Each run of inner underscores is dropped and
    // the letter after it raised, the other letters are lowered (ENGINE_VERSION gives
    // engineVersion), and leading or trailing underscores stay. A key without an underscore, such
    // as Pong, is left as written.
    const QList<std::pair<QString, QString>> table {
        {"engine_version", "engineVersion"},
        {"has_tga_seq", "hasTgaSeq"},
        {"sws_header_bytes", "swsHeaderBytes"},
        {"buffer_path", "bufferPath"},
        {"engineVersion", "engineVersion"},
        {"pong", "pong"},
        {"Pong", "Pong"},
        {"ENGINE_VERSION", "engineVersion"},
        {"a__b", "aB"},
        {"_private", "_private"},
        {"__a_b__", "__aB__"},
        {"___", "___"},
        {"", ""},
    };
    for (const auto &[key, expected] : table)
        EXPECT_EQ(ReplyObject::camelCaseKey(key), expected) << key.toStdString();
}

// What a reply line comes to: a record, the text of a failed request, or a decoding error at a field.
struct ReplyCase
{
    QByteArray line;
    std::variant<bool, QString, QString> outcome; // pong value | failure text | failing field
    // Gives the variant's index, 0, 1 or 2, which tells which kind of outcome the row expects. Two
    // alternatives share the type QString, so only the index tells them apart.
    size_t which() const { return outcome.index(); }
};

TEST(Envelope, DecidesBetweenRecordFailureAndDecodeError)
{
    const QString noReason = QStringLiteral("the engine gave no reason");
    using O = decltype(ReplyCase::outcome);
    // The alternatives are built by index because a QString alone would not say whether it is a
    // failure text or a field name.
    const auto pong = [](bool v) { return O(std::in_place_index<0>, v); };
    const auto failed = [](const QString &t) { return O(std::in_place_index<1>, t); };
    const auto decodeError = [](const QString &f) { return O(std::in_place_index<2>, f); };
    // With ok true, any error and extra keys are ignored and a trailing carriage return is
    // accepted. A null or absent result is a failure with the fallback text. With ok false, a
    // valid result still makes a failure, yet a malformed result still throws. ok must be a
    // boolean, error a string or null, and id a number, and a line that is not a JSON object fails
    // at the empty field.
    const QList<ReplyCase> table {
        {R"({"id":1,"ok":true,"result":{"pong":true}})", pong(true)},
        {R"({"id":1,"ok":true,"result":{"pong":false},"error":"ignored","extra":[1]})", pong(false)},
        {"{\"id\":1,\"ok\":true,\"result\":{\"pong\":true}}\r", pong(true)},
        {R"({"id":1,"ok":true,"result":null})", failed(noReason)},
        {R"({"id":1,"ok":true})", failed(noReason)},
        {R"({"id":1,"ok":false,"error":"disk full"})", failed("disk full")},
        {R"({"id":1,"ok":false,"error":null})", failed(noReason)},
        {R"({"id":1,"ok":false,"result":{"pong":true}})", failed(noReason)},
        {R"({"id":1,"ok":false,"error":"disk full","result":{"pong":1}})", decodeError("result.pong")},
        {R"({"id":1,"ok":false,"result":[]})", decodeError("result")},
        {R"({"id":1,"error":"x"})", decodeError("ok")},
        {R"({"id":1,"ok":null})", decodeError("ok")},
        {R"({"id":1,"ok":"true"})", decodeError("ok")},
        {R"({"id":1,"ok":false,"error":5})", decodeError("error")},
        {R"({"id":"1","ok":true,"result":{"pong":true}})", decodeError("id")},
        {R"({"ok":true,"result":{"pong":true}})", decodeError("id")},
        {R"([1])", decodeError("")},
        {R"(not json)", decodeError("")},
    };
    for (const ReplyCase &c : table) {
        SCOPED_TRACE(c.line.constData());
        try {
            const auto reply = Envelope<Pong>::decode(c.line);
            // A decode that should have thrown ends the test here.
            ASSERT_NE(c.which(), 2u) << "decoded, but should fail";
            EXPECT_EQ(reply.id, 1);
            if (c.which() == 0) {
                ASSERT_TRUE(reply.succeeded());
                EXPECT_EQ(reply.result->pong, std::get<0>(c.outcome));
            } else {
                EXPECT_FALSE(reply.succeeded());
                EXPECT_EQ(reply.failureMessage(), std::get<1>(c.outcome));
            }
        } catch (const DecodeError &error) {
            ASSERT_EQ(c.which(), 2u) << error.what();
            EXPECT_EQ(error.field(), std::get<2>(c.outcome));
        }
    }
}

TEST(Envelope, SnakeCaseAndCamelCaseKeysFillTheSameRecord)
{
    // The two replies differ only in key spelling, so both must fill every ProbeResult field
    // alike.
    const QByteArray snake
        = R"({"id":3,"ok":true,"result":{"engine_version":"1.11.0","engine_file":"/e/orvane.py",
        "python":"3.11","python_executable":"/usr/bin/python3","video_standards":["1080i50"],
        "conversion_functions":["a","b"],"sws_header_bytes":512,"ffmpeg_ok":true,"ffmpeg":"5.1"}})";
    const QByteArray camel
        = R"({"id":3,"ok":true,"result":{"engineVersion":"1.11.0","engineFile":"/e/orvane.py",
        "python":"3.11","pythonExecutable":"/usr/bin/python3","videoStandards":["1080i50"],
        "conversionFunctions":["a","b"],"swsHeaderBytes":512,"ffmpegOk":true,"ffmpeg":"5.1"}})";
    const ProbeResult a = *Envelope<ProbeResult>::decode(snake).result;
    const ProbeResult b = *Envelope<ProbeResult>::decode(camel).result;
    for (const ProbeResult &p : {a, b}) {
        EXPECT_EQ(p.engineVersion, "1.11.0");
        EXPECT_EQ(p.engineFile, "/e/orvane.py");
        EXPECT_EQ(p.python, "3.11");
        EXPECT_EQ(p.pythonExecutable, "/usr/bin/python3");
        EXPECT_EQ(p.videoStandards, QStringList {"1080i50"});
        EXPECT_EQ(p.conversionFunctions, QStringList({"a", "b"}));
        EXPECT_EQ(p.swsHeaderBytes, 512);
        EXPECT_TRUE(p.ffmpegOk);
        EXPECT_EQ(p.ffmpeg, "5.1");
    }
    // A key written in camelCase wins over its snake_case twin, whichever comes first.
    for (const QByteArray &twins : {QByteArray(R"("inputType":"camel","input_type":"snake")"),
                                    QByteArray(R"("input_type":"snake","inputType":"camel")")}) {
        // The other keys are filled in so that only the inputType twins differ between the two
        // lines.
        const QByteArray line
            = R"({"id":1,"ok":true,"result":{"items":[],"hasAudio":false,"hasTgaSeq":false,)" + twins + "}}";
        EXPECT_EQ(Envelope<ScanResult>::decode(line).result->inputType, "camel");
    }
    // A one-word key matches only as written.
    EXPECT_THROW(Envelope<Pong>::decode(QByteArray(R"({"id":1,"ok":true,"result":{"Pong":true}})")),
                 DecodeError);
}

TEST(DecodeError, DescribesTheFailingField)
{
    try {
        // An empty result object lacks the required pong key.
        Envelope<Pong>::decode(QByteArray(R"({"id":1,"ok":true,"result":{}})"));
        FAIL() << "decoded";
    } catch (const DecodeError &error) {
        EXPECT_EQ(error.kind(), DecodeError::Kind::missing);
        // plain() and what() give the same terse form, and description() gives the full sentence.
        EXPECT_EQ(error.plain(), R"(missing("result.pong"))");
        EXPECT_EQ(error.description(), R"(The engine's reply could not be read: "result.pong" is missing.)");
        EXPECT_STREQ(error.what(), R"(missing("result.pong"))");
    }
    // A wrongType error takes the expected type as a phrase, which description() places after "is
    // not".
    const DecodeError wrong(DecodeError::Kind::wrongType, "result.frames", "an integer");
    EXPECT_EQ(wrong.description(),
              R"(The engine's reply could not be read: "result.frames" is not an integer.)");
}

struct EventCase
{
    QByteArray json;
    std::optional<BridgeEvent> expected;
};

TEST(BridgeEvent, KeyRulesOfTheThreeKinds)
{
    using E = BridgeEvent;
    // log needs line as a string. item needs id and status as strings, and drops its optional
    // message, path, detail and isFolder when they have the wrong type; a number 1 or the key
    // is_folder does not set isFolder. progress takes done and total only as whole numbers in
    // range and uses 0 otherwise, so 2.0 counts as 2 while 2.5 and 1e30 do not. The event name
    // must match exactly, and unknown names give no event.
    const QList<EventCase> table {
        {R"({"event":"log","line":"Converting 1 of 3"})", E::log("Converting 1 of 3")},
        {R"({"event":"log","line":""})", E::log("")},
        {R"({"event":"log"})", std::nullopt},
        {R"({"event":"log","line":5})", std::nullopt},
        {R"({"event":"log","line":"x","id":4})", E::log("x")},
        {R"({"event":"item","id":"r1","status":"done","message":"ok","path":"/o/1.SWS","detail":"2 MB","isFolder":true})",
         E::item("r1", "done", "ok", "/o/1.SWS", "2 MB", true)},
        {R"({"event":"item","id":"r1","status":"converting"})", E::item("r1", "converting")},
        {R"({"event":"item","id":"r1","status":"error","message":7,"path":null,"detail":["x"],"isFolder":"yes"})",
         E::item("r1", "error")},
        {R"({"event":"item","id":"r1","status":"done","is_folder":true})", E::item("r1", "done")},
        {R"({"event":"item","id":"r1","status":"done","isFolder":1})", E::item("r1", "done")},
        {R"({"event":"item","id":3,"status":"done"})", std::nullopt},
        {R"({"event":"item","id":"r1"})", std::nullopt},
        {R"({"event":"progress","done":2,"total":5})", E::progress(2, 5)},
        {R"({"event":"progress"})", E::progress(0, 0)},
        {R"({"event":"progress","done":2.5,"total":"5"})", E::progress(0, 0)},
        {R"({"event":"progress","done":2.0,"total":1e30})", E::progress(2, 0)},
        {R"({"event":"progress","done":true,"total":null})", E::progress(0, 0)},
        {R"({"event":"Progress","done":1,"total":1})", std::nullopt},
        {R"({"event":"finished"})", std::nullopt},
        {R"({"event":7,"id":3})", std::nullopt},
    };
    for (const EventCase &c : table)
        EXPECT_EQ(E::fromObject(jsonObject(c.json)), c.expected) << c.json.constData();
}

TEST(BridgeEvent, OnlyAStringEventMakesAnEvent)
{
    // isEvent looks only at whether event is a string, so unknown names count and an id beside it
    // does not matter.
    EXPECT_TRUE(BridgeEvent::isEvent(jsonObject(R"({"event":"log","id":3})")));
    EXPECT_TRUE(BridgeEvent::isEvent(jsonObject(R"({"event":"unknown"})")));
    EXPECT_FALSE(BridgeEvent::isEvent(jsonObject(R"({"event":7,"id":3})")));
    EXPECT_FALSE(BridgeEvent::isEvent(jsonObject(R"({"event":null,"id":3})")));
    EXPECT_FALSE(BridgeEvent::isEvent(jsonObject(R"({"id":3,"ok":true})")));
}

} // namespace
