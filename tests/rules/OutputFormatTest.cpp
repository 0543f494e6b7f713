#include "Orvane/engine/OutputFormat.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    OutputFormat format;
    QString raw;
    QString expected;
};

TEST(OutputFormat, RawValuesRoundTripCaseSensitively)
{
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

TEST(OutputFormat, FlagsPerFormat)
{
    using F = OutputFormat;
    EXPECT_EQ(F(F::kahunaSWS).bespokeMode(), QStringLiteral("sws"));
    EXPECT_FALSE(F(F::kframeTGA).bespokeMode());
    EXPECT_FALSE(F(F::tgaSeq).bespokeMode());
    EXPECT_TRUE(F(F::kframeTGA).showsFieldOrder(true, false));
    EXPECT_FALSE(F(F::kframeTGA).showsFieldOrder(false, true));
    EXPECT_TRUE(F(F::sonyTGA).showsFieldOrder(false, false));
    EXPECT_TRUE(F(F::quicktime).showsFieldOrder(false, true));
    EXPECT_FALSE(F(F::quicktime).showsVideoStandard());
    EXPECT_TRUE(F(F::quicktime).showsFrameRate());
    EXPECT_TRUE(F(F::kahunaSWS).showsPlaybackFlags());
    EXPECT_FALSE(F(F::kframeEIF).showsPlaybackFlags());
    EXPECT_TRUE(F(F::kframeEIF).offersSequentialNumbering());
    EXPECT_FALSE(F(F::sonyTGA).offersSequentialNumbering());
    EXPECT_FALSE(F(F::tgaSeq).unverifiedNote());
    EXPECT_EQ(F(F::sonyTGA).unverifiedNote(),
              QStringLiteral("Sony MVS output has not been confirmed on a live Sony MVS."));
}

TEST(OutputFormat, PreviewNames)
{
    using F = OutputFormat;
    const QString name64(64, u'n');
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
        {F::kframeTGA, "anything", "SOURCE/"},
        {F::tgaSeq, "", "SOURCE/"},
    };
    for (const NameCase &c : table)
        EXPECT_EQ(c.format.previewName(c.raw, QStringLiteral("SOURCE")), c.expected)
            << c.format.rawValue().toStdString() << " '" << c.raw.toStdString() << "'";
}

TEST(OutputFormat, BaseNames)
{
    const QList<std::pair<QString, QString>> table {
        {"clip.mov", "clip"}, {"a.b.tga", "a.b"}, {"plain", "plain"}, {".hidden", ".hidden"}, {"x.", "x"}};
    for (const auto &[name, base] : table)
        EXPECT_EQ(NamingRules::baseName(name), base) << name.toStdString();
}

} // namespace
