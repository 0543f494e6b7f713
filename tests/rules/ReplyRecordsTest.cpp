/*
 * Checks how engine reply records decode. Each record's static decode takes a QJsonValue and
 * either returns the record or throws DecodeError naming the failing field as a path such as
 * "result.items[1].kind". A single table runs accept and reject cases for every record. Further
 * tests cover integer strictness, optional and null fields, snake_case and camelCase keys, Item
 * equality and hashing, the Item toJson round trip, kind texts and notes, and validation reason
 * lookup.
 */
#include "JsonText.h"
#include "Orvane/engine/AudioLevels.h"
#include "Orvane/engine/CancelResult.h"
#include "Orvane/engine/ClipClosed.h"
#include "Orvane/engine/ClipInfo.h"
#include "Orvane/engine/ConvertResult.h"
#include "Orvane/engine/FrameSlot.h"
#include "Orvane/engine/Pong.h"
#include "Orvane/engine/ProbeResult.h"
#include "Orvane/engine/ScanResult.h"
#include "Orvane/engine/SequenceInfo.h"
#include "Orvane/engine/SizeEstimate.h"
#include "Orvane/engine/Validation.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

#include <functional>

namespace {

// One valid scan row, reused as is or altered by replacing a text fragment to make a single field
// wrong.
const QByteArray itemJson
    = R"({"id":"r1","kind":"clip","name":"BUG_ANIM.mov","path":"/m/BUG_ANIM.mov","detail":"320x180",
          "frames":50,"fps":25,"fileCount":1,"duration":"00:00:02:00","hasAudio":true})";

// Decodes with one record's decoder; the record itself is checked elsewhere.
using Decoder = std::function<void(const QJsonValue &)>;
// Wraps Record::decode and discards its result, so records of different types share one table
// column; only whether decode throws, and which field it names, is observed.
template<typename Record>
Decoder decoder()
{
    return [](const QJsonValue &value) { Record::decode(value); };
}

// One decode case; failingField is the DecodeError path expected, or empty when decoding must
// succeed.
struct DecodeCase
{
    const char *record;
    Decoder decode;
    QByteArray json;
    QString failingField; // empty when the object decodes
};

TEST(ReplyRecords, StrictRulesOfEveryRecord)
{
    // The second row's kind is "CLIP". Kinds are case-sensitive, so the failure lands on
    // result.items[1].kind and the first row passes.
    const QByteArray scanOf2 = R"({"items":[)" + itemJson + ","
                               + QByteArray(itemJson).replace(R"("clip")", R"("CLIP")")
                               + R"(],"inputType":"mov_only","hasAudio":true,"hasTgaSeq":false})";
    // Missing, null and wrongly typed fields fail at their own path, and a non-object top level
    // fails at "result". Extra keys are ignored, and key names are case-sensitive ("Closed").
    // ProbeResult requires engineFile. skipped may be absent or null, but not an object.
    const QList<DecodeCase> table {
        {"Pong", decoder<Pong>(), R"({"pong":true})", ""},
        {"Pong", decoder<Pong>(), R"({"pong":1})", "result.pong"},
        {"Pong", decoder<Pong>(), R"({})", "result.pong"},
        {"Pong", decoder<Pong>(), R"({"pong":null})", "result.pong"},
        {"Pong", decoder<Pong>(), R"(true)", "result"},
        {"CancelResult", decoder<CancelResult>(), R"({"cancelling":false})", ""},
        {"CancelResult", decoder<CancelResult>(), R"({"cancelling":"no"})", "result.cancelling"},
        {"ClipClosed", decoder<ClipClosed>(), R"({"closed":true,"extra":{}})", ""},
        {"ClipClosed", decoder<ClipClosed>(), R"({"Closed":true})", "result.closed"},
        {"FrameSlot", decoder<FrameSlot>(), R"({"index":0,"slot":7})", ""},
        {"FrameSlot", decoder<FrameSlot>(), R"({"index":0})", "result.slot"},
        {"SizeEstimate", decoder<SizeEstimate>(), R"({"bytes":1048576,"frames":50})", ""},
        {"SizeEstimate", decoder<SizeEstimate>(), R"({"bytes":"1048576","frames":50})", "result.bytes"},
        {"SequenceInfo",
         decoder<SequenceInfo>(),
         R"({"firsts":["/t/W0001.tga"],"members":[],"count":1})",
         ""},
        {"SequenceInfo",
         decoder<SequenceInfo>(),
         R"({"firsts":["/a",null],"members":[],"count":1})",
         "result.firsts[1]"},
        {"Validation", decoder<Validation>(), R"({"codes":["invalid"],"problems":[],"names":["",""]})", ""},
        {"Validation",
         decoder<Validation>(),
         R"({"codes":[],"problems":"none","names":[]})",
         "result.problems"},
        {"ConvertResult", decoder<ConvertResult>(), R"({})", ""},
        {"ConvertResult", decoder<ConvertResult>(), R"({"cancelled":"yes"})", "result.cancelled"},
        {"ConvertResult", decoder<ConvertResult>(), R"({"problems":[1]})", "result.problems[0]"},
        {"AudioLevels", decoder<AudioLevels>(), R"({"levels":[[-12.5,-13.0],[-60,-60]]})", ""},
        {"AudioLevels", decoder<AudioLevels>(), R"({"levels":[[-12.5],"x"]})", "result.levels[1]"},
        {"AudioLevels", decoder<AudioLevels>(), R"({"levels":[],"wav":3})", "result.wav"},
        {"AudioLevels", decoder<AudioLevels>(), R"({"wav":"/t/a.wav"})", "result.levels"},
        {"ProbeResult", decoder<ProbeResult>(), R"({"engine_version":"1.11.0"})", "result.engineFile"},
        {"ClipInfo",
         decoder<ClipInfo>(),
         R"({"kind":"mov","width":320,"height":180,"frames":50,"fps":25,"has_key":true,"has_audio":true,
             "detail":"","name":"BUG_ANIM","duration":"2s","buffer_path":"/tmp/fb","slots":8,"slot_bytes":230400})",
         ""},
        {"ClipInfo",
         decoder<ClipInfo>(),
         R"({"kind":"mov","width":320.5,"height":180,"frames":50,"fps":25,"hasKey":true,"hasAudio":true,
             "detail":"","name":"BUG_ANIM","duration":"2s","bufferPath":"/tmp/fb","slots":8,"slotBytes":230400})",
         "result.width"},
        {"ScanResult",
         decoder<ScanResult>(),
         R"({"items":[],"inputType":"","hasAudio":false,"hasTgaSeq":false})",
         ""},
        {"ScanResult",
         decoder<ScanResult>(),
         R"({"items":[],"inputType":"","hasAudio":false})",
         "result.hasTgaSeq"},
        {"ScanResult", decoder<ScanResult>(), scanOf2, "result.items[1].kind"},
        {"ScanResult",
         decoder<ScanResult>(),
         R"({"items":[)" + QByteArray(itemJson).replace(R"("frames":50)", R"("frames":25.5)")
             + R"(],"inputType":"","hasAudio":false,"hasTgaSeq":false})",
         "result.items[0].frames"},
        {"ScanResult",
         decoder<ScanResult>(),
         R"({"items":[],"inputType":"","hasAudio":false,"hasTgaSeq":false,"skipped":null})",
         ""},
        {"ScanResult",
         decoder<ScanResult>(),
         R"({"items":[],"inputType":"","hasAudio":false,"hasTgaSeq":false,"skipped":{}})",
         "result.skipped"},
        {"ScanResult",
         decoder<ScanResult>(),
         R"({"items":[],"inputType":"","hasAudio":false,"hasTgaSeq":false,
             "skipped":[{"path":"/m/a.tga","reason":"r"},{"path":"/m/b.mov"}]})",
         "result.skipped[1].reason"},
        {"ScanResult",
         decoder<ScanResult>(),
         R"({"items":[],"inputType":"","hasAudio":false,"hasTgaSeq":false,"skipped":[{"path":1,"reason":"r"}]})",
         "result.skipped[0].path"},
    };
    // Success is correct only when no failing field was expected. A thrown DecodeError must name
    // exactly the expected field.
    for (const DecodeCase &c : table) {
        SCOPED_TRACE(std::string(c.record) + " " + c.json.toStdString());
        try {
            c.decode(jsonValue(c.json));
            EXPECT_TRUE(c.failingField.isEmpty()) << "decoded, but should fail";
        } catch (const DecodeError &error) {
            EXPECT_EQ(error.field(), c.failingField);
        }
    }
}

TEST(ReplyRecords, IntegerFieldsTakeOnlyWholeNumbersWithin64Bits)
{
    // bytes accepts whole numbers, including 25.0 and both qint64 limits. It rejects fractions,
    // 2^63, 1e30, strings, booleans and arrays.
    const QList<std::pair<QByteArray, std::optional<qint64>>> table {
        {"25", 25},
        {"25.0", 25},
        {"-3", -3},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"25.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"1e30", std::nullopt},
        {"\"25\"", std::nullopt},
        {"true", std::nullopt},
        {"[25]", std::nullopt},
    };
    for (const auto &[number, expected] : table) {
        SCOPED_TRACE(number.constData());
        // frames is fixed at 1 so that only the bytes value under test can make decoding fail.
        const QJsonValue value = jsonValue(R"({"bytes":)" + number + R"(,"frames":1})");
        if (expected)
            EXPECT_EQ(SizeEstimate::decode(value).bytes, *expected);
        else
            EXPECT_THROW(SizeEstimate::decode(value), DecodeError);
    }
}

TEST(ReplyRecords, OptionalFieldsAndValues)
{
    const ConvertResult empty = ConvertResult::decode(jsonValue("{}"));
    // Every ConvertResult field is optional, so an empty object leaves them all empty.
    EXPECT_FALSE(empty.converted || empty.failed || empty.cancelled || empty.unsupported || empty.problems);
    // A null failed counts as absent, but an empty problems list stays present as an empty
    // QStringList.
    const ConvertResult some = ConvertResult::decode(jsonValue(
        R"({"converted":3,"failed":null,"cancelled":true,"unsupported":"K-Frame EIF","problems":[]})"));
    EXPECT_EQ(some.converted, 3);
    EXPECT_FALSE(some.failed);
    EXPECT_EQ(some.cancelled, true);
    EXPECT_EQ(some.unsupported, QStringLiteral("K-Frame EIF"));
    EXPECT_EQ(some.problems, QStringList());

    // levels is a list of per-frame lists; wav stays empty unless the reply carries it.
    const AudioLevels levels = AudioLevels::decode(jsonValue(R"({"levels":[[-12.5,-13.0],[-60,-60]]})"));
    EXPECT_EQ(levels.levels, (QList<QList<double>> {{-12.5, -13.0}, {-60.0, -60.0}}));
    EXPECT_FALSE(levels.wav);
    const AudioLevels sound = AudioLevels::decode(jsonValue(R"({"levels":[],"wav":"/tmp/a.wav"})"));
    EXPECT_TRUE(sound.levels.isEmpty());
    EXPECT_EQ(sound.wav, QStringLiteral("/tmp/a.wav"));

    // The wire key slots fills slotCount.
    const ClipInfo clip = ClipInfo::decode(jsonValue(
        R"({"kind":"tga","width":32,"height":16,"frames":3,"fps":25,"hasKey":true,"hasAudio":false,
            "detail":"d","name":"WIPE_A","duration":"3f","bufferPath":"/tmp/fb","slots":4,"slotBytes":2048})"));
    EXPECT_EQ(clip.kind, "tga");
    EXPECT_EQ(clip.width, 32);
    EXPECT_EQ(clip.fps, 25.0);
    EXPECT_EQ(clip.bufferPath, "/tmp/fb");
    EXPECT_EQ(clip.slotCount, 4);
    EXPECT_EQ(clip.slotBytes, 2048);

    // Names keep every entry, including empty ones and duplicates, so validation.names holds 3.
    const Validation validation = Validation::decode(
        jsonValue(R"({"codes":["invalid","duplicate"],"problems":["p"],"names":["","WIPE","WIPE"]})"));
    EXPECT_EQ(validation.codes, QStringList({"invalid", "duplicate"}));
    EXPECT_EQ(validation.names.size(), 3);
}

TEST(ReplyRecords, ScanRowsAndTheirIdentity)
{
    // Snake_case keys (input_type, has_audio, has_tga_seq) decode like the camelCase ones.
    const ScanResult scan = ScanResult::decode(jsonValue(
        R"({"items":[)" + itemJson + R"(],"input_type":"mov_only","has_audio":true,"has_tga_seq":false})"));
    ASSERT_EQ(scan.items.size(), 1);
    const Item &item = scan.items[0];
    EXPECT_EQ(item.id, "r1");
    EXPECT_EQ(item.kind, Item::Kind::clip);
    EXPECT_EQ(item.path, "/m/BUG_ANIM.mov");
    EXPECT_EQ(item.frames, 50);
    EXPECT_EQ(item.fps, 25.0);
    EXPECT_EQ(item.fileCount, 1);
    EXPECT_TRUE(item.hasAudio);
    EXPECT_EQ(scan.inputType, "mov_only");
    EXPECT_TRUE(scan.hasAudio);
    EXPECT_TRUE(scan.skipped.isEmpty()); // an engine that sends no "skipped" skipped nothing

    // An unknown key inside a skipped entry is ignored; only path and reason are kept.
    const ScanResult withSkipped
        = ScanResult::decode(jsonValue(R"({"items":[],"inputType":"","hasAudio":false,"hasTgaSeq":false,
                      "skipped":[{"path":"/m/CUT.mov","reason":"CUT.mov could not be read.","extra":1}]})"));
    EXPECT_EQ(withSkipped.skipped,
              (QList<ScanResult::Skipped> {{"/m/CUT.mov", "CUT.mov could not be read."}}));

    // Item equality compares every field, fps exactly: 25 and 25.000001 differ. Equal copies hash
    // alike, so the set of item, renamed and a copy holds 2.
    Item renamed = item;
    renamed.name = "other";
    Item faster = item;
    faster.fps = 25.000001;
    EXPECT_NE(item, renamed);
    EXPECT_NE(item, faster);
    EXPECT_EQ(item, Item(item));
    EXPECT_EQ(qHash(item), qHash(Item(item)));
    EXPECT_EQ((QSet<Item> {item, renamed, Item(item)}.size()), 2);
}

TEST(ReplyRecords, ItemWireFormDecodesBackToTheSameRow)
{
    // The engine writes rows with toJson and the application reads them with decode: one record, so
    // the two sides cannot drift apart.
    for (Item::Kind kind :
         {Item::Kind::sws, Item::Kind::eif, Item::Kind::clip, Item::Kind::still, Item::Kind::sequence}) {
        // Each kind's row must survive toJson then decode unchanged.
        const Item row {
            "/m/a.tga", kind, "a", "/m/a.tga", "TGA 8×4 32-bit", 50, 29.97, 50, "00:00:01:20", true};
        EXPECT_EQ(Item::decode(row.toJson(), "result.items[0]"), row) << Item::rawValue(kind).toStdString();
    }
    Item broken;
    broken.fps = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(broken.toJson().value("fps").toDouble(-1), 0.0);
}

TEST(ReplyRecords, ItemKindTextsSymbolsAndNotes)
{
    // Raw kind texts are exact lower case; "Clip", " clip" and "" map to no kind.
    const QList<std::tuple<Item::Kind, QString, QString>> table {
        {Item::Kind::sws, "sws", "square.stack.3d.down.right"},
        {Item::Kind::eif, "eif", "square.stack.3d.down.right"},
        {Item::Kind::clip, "clip", "film"},
        {Item::Kind::still, "still", "photo"},
        {Item::Kind::sequence, "sequence", "photo.stack"},
    };
    for (const auto &[kind, raw, symbol] : table) {
        EXPECT_EQ(Item::rawValue(kind), raw);
        EXPECT_EQ(Item::kindFromRawValue(raw), kind);
        EXPECT_EQ(Item::symbol(kind), symbol);
    }
    EXPECT_FALSE(Item::kindFromRawValue("Clip"));
    EXPECT_FALSE(Item::kindFromRawValue(" clip"));
    EXPECT_FALSE(Item::kindFromRawValue(""));

    // A sequence's note always says "files", even for 1. A still has no note.
    Item row;
    row.kind = Item::Kind::sequence;
    row.fileCount = 1;
    EXPECT_EQ(row.note(), QStringLiteral("TGA sequence \u00b7 1 files"));
    row.fileCount = 120;
    EXPECT_EQ(row.note(), QStringLiteral("TGA sequence \u00b7 120 files"));
    row.kind = Item::Kind::still;
    EXPECT_FALSE(row.note());
}

TEST(ReplyRecords, ValidationReasons)
{
    // Reasons are looked up by exact code; "Exists", "" and "tooLong" have none.
    const QList<std::pair<QString, std::optional<QString>>> table {
        {"invalid", "needs a name"},
        {"duplicate", "duplicate"},
        {"exists", "already there"},
        {"Exists", std::nullopt},
        {"", std::nullopt},
        {"tooLong", std::nullopt},
    };
    for (const auto &[code, reason] : table)
        EXPECT_EQ(Validation::reason(code), reason) << code.toStdString();
}

} // namespace
