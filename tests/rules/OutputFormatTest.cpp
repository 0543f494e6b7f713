/*
 * Pins the table of output formats: raw values and their round trip, which formats each engine
 * input type is offered, per-format interface flags and naming mode, preview names built from the
 * user's text, and the NamingRules helpers for letters, digits and base names. Each test is
 * table-driven: every row holds its input and expected result, and a failure names the format and
 * the input. An empty expected preview name means the text is rejected.
 */
#include "Orvane/engine/OutputFormat.h"
#include "JsonText.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// One previewName row: the format, the user's raw text, and the resulting name, or empty when the
// text is refused.
struct NameCase
{
    OutputFormat format;
    QString raw;
    QString expected;
};

TEST(OutputFormat, RawValuesRoundTripCaseSensitively)
{
    // fromRawValue is case-sensitive and yields nothing for unknown or empty text. Exactly six
    // formats exist.
    for (OutputFormat format : OutputFormat::allCases())
        EXPECT_EQ(OutputFormat::fromRawValue(format.rawValue()), format);
    EXPECT_FALSE(OutputFormat::fromRawValue(QStringLiteral("kahuna sws")));
    EXPECT_FALSE(OutputFormat::fromRawValue(QString()));
    EXPECT_EQ(OutputFormat::allCases().size(), 6);
    EXPECT_EQ(OutputFormat(OutputFormat::tgaSeq).id(), QStringLiteral("TGA Sequence"));
}

TEST(OutputFormat, OfferedPerInputType)
{
    using F = OutputFormat;
    const QList<F> all = F::allCases();
    // Input types are matched exactly. Empty, "mixed_error" and upper-case "FROM_SWS" all fall
    // back to every format. Each known type drops formats: from_sws drops tgaSeq; from_eif and
    // mixed_eif_sws drop kframeEIF and tgaSeq; mov_only drops quicktime; to_sws_only drops
    // kframeTGA.
    const QList<std::pair<QString, QList<F>>> table {
        {"from_sws", {F::kahunaSWS, F::kframeTGA, F::kframeEIF, F::sonyTGA, F::quicktime}},
        {"from_eif", {F::kahunaSWS, F::kframeTGA, F::sonyTGA, F::quicktime}},
        {"mixed_eif_sws", {F::kahunaSWS, F::kframeTGA, F::sonyTGA, F::quicktime}},
        {"mov_only", {F::kahunaSWS, F::kframeTGA, F::kframeEIF, F::sonyTGA, F::tgaSeq}},
        {"to_sws_only", {F::kahunaSWS, F::kframeEIF, F::sonyTGA, F::tgaSeq, F::quicktime}},
        {"", all},
        {"mixed_error", all},
        {"FROM_SWS", all},
    };
    for (const auto &[type, expected] : table)
        EXPECT_EQ(F::offered(type), expected) << type.toStdString();
}

// One row of expected properties per format. bespokeMode is empty for the two TGA-from-source
// formats, and note is empty for formats that have been confirmed.
struct FormatProperties
{
    OutputFormat format;
    OutputFormat::Naming naming;
    std::optional<QString> mode;
    bool videoStandard, frameRate, playbackFlags, sequential;
    // showsFieldOrder for (interlacedStandard, tgaInterlaced) = (false,false), (true,false), (false,true)
    std::array<bool, 3> fieldOrder;
    std::optional<QString> note;
};

TEST(OutputFormat, PropertiesOfEveryFormat)
{
    using F = OutputFormat;
    using N = F::Naming;
    const QList<FormatProperties> table {
        {F::kahunaSWS, N::number, "sws", true, false, true, true, {false, false, false}, std::nullopt},
        {F::kframeEIF,
         N::number,
         "eif",
         true,
         false,
         false,
         true,
         {false, false, false},
         "K-Frame EIF output has not been confirmed on a live K-Frame desk."},
        {F::kframeTGA,
         N::fromSource,
         std::nullopt,
         true,
         false,
         false,
         false,
         {false, true, false},
         "K-Frame TGA frame naming is assumed from documentation, not tested."},
        {F::sonyTGA,
         N::clipName,
         "sony",
         true,
         false,
         false,
         false,
         {true, true, true},
         "Sony MVS output has not been confirmed on a live Sony MVS."},
        {F::tgaSeq,
         N::fromSource,
         std::nullopt,
         true,
         false,
         false,
         false,
         {false, false, false},
         std::nullopt},
        {F::quicktime, N::freeName, "mov", false, true, false, false, {false, false, true}, std::nullopt},
    };
    // A table with a missing or extra row stops here, before the loop compares any property.
    ASSERT_EQ(table.size(), F::allCases().size());
    for (const FormatProperties &p : table) {
        SCOPED_TRACE(p.format.rawValue().toStdString());
        EXPECT_EQ(p.format.namesItemsBy(), p.naming);
        EXPECT_EQ(p.format.bespokeMode(), p.mode);
        EXPECT_EQ(p.format.showsVideoStandard(), p.videoStandard);
        EXPECT_EQ(p.format.showsFrameRate(), p.frameRate);
        EXPECT_EQ(p.format.showsPlaybackFlags(), p.playbackFlags);
        EXPECT_EQ(p.format.offersSequentialNumbering(), p.sequential);
        EXPECT_EQ(p.format.showsFieldOrder(false, false), p.fieldOrder[0]);
        EXPECT_EQ(p.format.showsFieldOrder(true, false), p.fieldOrder[1]);
        EXPECT_EQ(p.format.showsFieldOrder(false, true), p.fieldOrder[2]);
        EXPECT_EQ(p.format.unverifiedNote(), p.note);
    }
}

TEST(OutputFormat, PreviewNames)
{
    using F = OutputFormat;
    const QString name64(64, u'n');
    // SWS numbers run from 1 to 9999. Surrounding spaces, a tab and a no-break space are trimmed,
    // but a leading newline is refused. "+007" gives 7, while a fullwidth digit and a 20-digit
    // value are refused. EIF zero-pads to four digits.
    const QList<NameCase> table {
        {F::kahunaSWS, "1", "1.SWS"},
        {F::kahunaSWS, "9999", "9999.SWS"},
        {F::kahunaSWS, " 7 ", "7.SWS"},
        {F::kahunaSWS, "\t7\u00A0", "7.SWS"},
        {F::kahunaSWS, "\n7", ""},
        {F::kahunaSWS, "+007", "7.SWS"},
        {F::kahunaSWS, "0", ""},
        {F::kahunaSWS, "10000", ""},
        {F::kahunaSWS, "abc", ""},
        {F::kahunaSWS, "-5", ""},
        {F::kahunaSWS, "1 2", ""},
        {F::kahunaSWS, "", ""},
        {F::kahunaSWS, "99999999999999999999", ""},
        {F::kahunaSWS, "\uFF11", ""},
        {F::kframeEIF, "1", "0001.eif"},
        {F::kframeEIF, "42", "0042.eif"},
        {F::kframeEIF, "9999", "9999.eif"},
        {F::kframeEIF, " 7 ", "0007.eif"},
        {F::kframeEIF, "0", ""},
        {F::kframeEIF, "10000", ""},
        {F::sonyTGA, "WIPE", "WIPE"},
        {F::sonyTGA, "wipe", "WIPE"},
        {F::sonyTGA, "1234", "1234"},
        {F::sonyTGA, "WIP", ""},
        {F::sonyTGA, "WIPES", ""},
        {F::sonyTGA, "WI-E", ""},
        {F::sonyTGA, "\u00e9t\u00e9s", "\u00c9T\u00c9S"},
        {F::sonyTGA, "e\u0301tes", "E\u0301TES"},
        {F::sonyTGA, "stra\u00df", ""},
        {F::sonyTGA, "ab\u00dfc", ""},
        {F::sonyTGA, "\ufb01les", ""},
        {F::sonyTGA, "\u0661\u0662\u0663\u0664", "\u0661\u0662\u0663\u0664"},
        {F::sonyTGA, "WI E", ""},
        {F::sonyTGA, "\u3000WIPE\t", "WIPE"},
        {F::sonyTGA, "\u24d0\u24d1\u24d2\u24d3", "\u24b6\u24b7\u24b8\u24b9"},
        {F::sonyTGA, "\U0001F130\U0001F131\u24b8\u0966", "\U0001F130\U0001F131\u24b8\u0966"},
        {F::sonyTGA, "WIP\U0001F600", ""},
        {F::sonyTGA, "\u0967\U0001F130AB", "\u0967\U0001F130AB"},
        {F::quicktime, "promo", "promo.mov"},
        {F::quicktime, "promo.mov", "promo.mov"},
        {F::quicktime, "Promo.MOV", "Promo.mov"},
        {F::quicktime, "a.mov.mov", "a.mov.mov"},
        {F::quicktime, "a/b", ""},
        {F::quicktime, "a|b", ""},
        {F::quicktime, ".mov", ""},
        {F::quicktime, ".hidden", ""},
        {F::quicktime, "", ""},
        {F::quicktime, name64, name64 + ".mov"},
        {F::quicktime, name64 + "n", ""},
        {F::quicktime, "\u0915\U0001F600" + name64.left(62), "\u0915\U0001F600" + name64.left(62) + ".mov"},
        {F::kframeTGA, "anything", "SOURCE/"},
        {F::tgaSeq, "", "SOURCE/"},
    };
    for (const NameCase &c : table)
        EXPECT_EQ(c.format.previewName(c.raw, QStringLiteral("SOURCE")), c.expected)
            << c.format.rawValue().toStdString() << " '" << c.raw.toStdString() << "'";
}

// Letters are the Unicode Alphabetic property, digits any Unicode numeric type; a character is judged
// by its first scalar.
TEST(NamingRules, LettersAndDigitsOfEveryScript)
{
    // A combining mark alone, punctuation, space, emoji, a flag pair and the empty string are not
    // letters or digits. Digits of other scripts, circled and Roman numerals, fractions and CJK
    // numerals are digits.
    const QList<std::pair<QString, bool>> table {
        {"a", true},
        {"\u00c9", true},
        {"e\u0301", true},
        {"\u24b6", true}, // circled capital A
        {"\u24e9", true}, // circled small z
        {"\U0001F130", true}, // squared capital A
        {"\u0903", true}, // a spacing vowel sign: a mark with the Alphabetic property
        {"\u0345", true}, // a combining mark with the Alphabetic property
        {"\u0661", true}, // Arabic-Indic digit one
        {"\u096b", true}, // Devanagari digit five
        {"\uff11", true}, // fullwidth digit one
        {"\u2460", true}, // circled digit one
        {"\u216b", true}, // Roman numeral twelve
        {"\u00bd", true}, // vulgar fraction one half
        {"\u4e94", true}, // CJK five
        {"\u0301", false}, // a combining mark alone, not Alphabetic
        {"-", false},
        {"_", false},
        {"\u00b7", false},
        {" ", false},
        {"\U0001F600", false}, // emoji
        {"\U0001F1E9\U0001F1EA", false},
        {"", false},
    };
    // The failure message prints the first code point in hex, with 0 for the empty string.
    for (const auto &[character, expected] : table)
        EXPECT_EQ(NamingRules::isLetterOrDigit(character), expected)
            << "U+"
            << QString::number(character.isEmpty() ? 0 : character.toUcs4().constFirst(), 16).toStdString();
}

TEST(OutputFormat, BaseNames)
{
    // Only the last extension is removed. A name that starts with a dot is kept whole, and a
    // trailing dot is dropped: "x." gives "x".
    const QList<std::pair<QString, QString>> table {
        {"clip.mov", "clip"}, {"a.b.tga", "a.b"}, {"plain", "plain"}, {".hidden", ".hidden"}, {"x.", "x"}};
    for (const auto &[name, base] : table)
        EXPECT_EQ(NamingRules::baseName(name), base) << name.toStdString();
}

} // namespace
