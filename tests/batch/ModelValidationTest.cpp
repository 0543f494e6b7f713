// Checking the typed names through the engine's "validate": stale replies, failures, formats without
// names (their destination is checked all the same), and replies that no longer fit the rows.
#include "BatchTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const QString a = QStringLiteral("/src/a.mov");
const QString b = QStringLiteral("/src/b.mov");
const QString c = QStringLiteral("/src/c.mov");

QString rows(const QStringList &ids)
{
    QStringList items;
    for (const QString &id : ids)
        items << itemJson(id);
    return QStringLiteral("auto scan %1\n").arg(scanJson(items, QStringLiteral("to_desk")));
}

// Sony TGA numbers nothing, so every typed text is one validation and nothing else.
void sonyRows(ModelFixture &f, const QStringList &ids)
{
    f.model().setFormat(OutputFormat::sonyTGA);
    f.add(ids);
}

TEST(ModelValidationTest, AReplyOvertakenByANewerOneIsDropped)
{
    ModelFixture f(rows({a, b})
                   + QStringLiteral("wait validate 1\nreply validate 1 %1\n"
                                    "wait validate 3\nreply validate 3 %2\nreply validate 2 %3\n")
                         .arg(validationJson({"", ""}),
                              validationJson({"", "duplicate"}, {"newer"}),
                              validationJson({"invalid", ""}, {"older"})));
    auto &model = f.model();
    sonyRows(f, {a, b});
    model.setField(a, QStringLiteral("AAAA"));
    model.setField(b, QStringLiteral("AAAA"));
    ASSERT_TRUE(waitFor([&] { return model.problems() == QStringList {"newer"}; }));
    settleEvents(300);
    EXPECT_EQ(model.problems(), QStringList {"newer"});
    EXPECT_EQ(model.issues(), (QHash<QString, QString> {{b, "duplicate"}}));

    // The texts went out exactly as typed, with the destination.
    const auto sent = f.requests(QStringLiteral("validate")).last().value(QLatin1String("args")).toObject();
    EXPECT_EQ(sent.value(QLatin1String("mode")).toString(), QStringLiteral("sony"));
    EXPECT_EQ(sent.value(QLatin1String("dest")).toString(), f.destination());
}

TEST(ModelValidationTest, FailuresShowUntilACheckSucceedsAlsoForAFormatWithoutNames)
{
    ModelFixture f(rows({a, b})
                   + QStringLiteral("wait validate 1\nfail validate 1 Engine said no\n"
                                    "wait validate 2\nreply validate 2 %1\n"
                                    "wait validate 3\nreply validate 3 %2\n"
                                    "wait validate 4\nfail validate 4 Engine said no again\n"
                                    "wait validate 5\nreply validate 5 %3\n")
                         .arg(validationJson({"exists", ""}, {"Already there: a"}),
                              validationJson({"", ""}),
                              validationJson({"", ""}, {"Orvane cannot write to /out."})));
    auto &model = f.model();
    sonyRows(f, {a, b});
    ASSERT_TRUE(waitFor([&] { return model.problem().has_value(); }));
    EXPECT_EQ(model.problem(), QStringLiteral("Could not check the output names: Engine said no"));
    EXPECT_TRUE(model.blocked());

    model.setField(a, QStringLiteral("AAAA"));
    ASSERT_TRUE(waitFor([&] { return !model.problem(); }));
    EXPECT_EQ(model.issues(), (QHash<QString, QString> {{a, "exists"}}));
    EXPECT_EQ(model.status(), QStringLiteral("Already there: a"));

    // A message of another kind is not the check's to clear.
    model.setProblem(QStringLiteral("Not added. x cannot share a batch"));
    model.setField(b, QStringLiteral("BBBB"));
    ASSERT_TRUE(waitFor([&] { return model.issues().isEmpty(); }));
    EXPECT_EQ(model.problem(), QStringLiteral("Not added. x cannot share a batch"));
    model.setProblem(std::nullopt);

    model.setField(b, QStringLiteral("CCCC"));
    ASSERT_TRUE(waitFor([&] { return model.problem().has_value(); }));
    EXPECT_EQ(model.problem(), QStringLiteral("Could not check the output names: Engine said no again"));

    // A format named after its sources has its destination checked: that check clears the failure,
    // and what it finds blocks the batch as for any format.
    model.setFormat(OutputFormat::kframeTGA);
    ASSERT_TRUE(waitFor([&] { return !model.problems().isEmpty(); }));
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_TRUE(model.issues().isEmpty());
    EXPECT_EQ(model.status(), QStringLiteral("Orvane cannot write to /out."));
    EXPECT_TRUE(model.blocked());
    const auto sent = f.requests(QStringLiteral("validate")).last().value(QLatin1String("args")).toObject();
    EXPECT_EQ(sent.value(QLatin1String("mode")).toString(), QString());
    EXPECT_EQ(sent.value(QLatin1String("dest")).toString(), f.destination());
}

// An engine that dies each time it is asked to check is started afresh a few times, a little later each
// time, and then reported; it is not started over and over. A check asked for later tries again.
TEST(ModelValidationTest, AnEngineThatKeepsDyingIsRetriedAFewTimesThenReported)
{
    ModelFixture f(rows({a, b}) + QStringLiteral("wait validate 1\nexit 1\n"));
    auto &model = f.model();
    sonyRows(f, {a, b});
    ASSERT_TRUE(waitFor([&] { return model.problem().has_value(); }));
    EXPECT_EQ(model.problem(),
              QStringLiteral("Could not check the output names: The engine stopped unexpectedly."));
    const qsizetype tries = f.requests(QStringLiteral("validate")).size();
    EXPECT_EQ(tries, 6); // the first engine and five fresh ones
    settleEvents(1500);
    EXPECT_EQ(f.requests(QStringLiteral("validate")).size(), tries);

    f.tree().setScript(rows({a, b}) + QStringLiteral("auto validate %1\n").arg(validationJson({"", ""})));
    model.revalidate();
    ASSERT_TRUE(waitFor([&] { return !model.problem(); })) << model.status().toStdString();
    EXPECT_TRUE(model.canConvert());
}

// A name the destination's file system cannot hold is flagged when the names are checked, with the name
// and the limit, instead of failing the row in the middle of a run: a K-Frame TGA frame adds "_00001.tga"
// to a long source name.
TEST(ModelValidationTest, NamesTooLongForTheDestinationBlockTheBatchWithTheNameAndTheLimit)
{
    const QString base(246, u'L');
    const QString longClip = QStringLiteral("/src/") + base + QStringLiteral(".mov");
    ModelFixture f(rows({longClip, b}) + QStringLiteral("auto validate %1\n").arg(validationJson({"", ""})));
    auto &model = f.model();
    model.setFormat(OutputFormat::kframeTGA);
    f.add({longClip, b});
    ASSERT_EQ(model.format(), OutputFormat::kframeTGA);
    ASSERT_TRUE(waitFor([&] { return !model.problems().isEmpty(); })) << model.status().toStdString();
    ASSERT_EQ(model.problems().size(), 1);
    const QString sentence = QStringLiteral(
        "1 row would write a name too long for the destination, where names hold at most 255 bytes");
    EXPECT_EQ(model.problems().first(),
              sentence + QStringLiteral(" — row 1:\nrow 1: “") + base
                  + QStringLiteral("_00001.tga” (256 bytes)"));
    EXPECT_EQ(model.status(), sentence + u'.');
    EXPECT_TRUE(model.hasDetail());
    EXPECT_FALSE(model.canConvert());

    // Names that fit, as numbered store clips, pass.
    model.setFormat(OutputFormat::kahunaSWS);
    ASSERT_TRUE(waitFor([&] { return model.problems().isEmpty() && model.canConvert(); }))
        << model.status().toStdString();
}

// Where the engine checks the names (a format with a naming mode), it says a name the drive cannot hold
// in the words the run would fail the row with; the window does not say it a second time.
TEST(ModelValidationTest, ANameTooLongThatTheEngineSaysIsSaidOnce)
{
    const QString base(252, u'L');
    const QString longClip = QStringLiteral("/src/") + base + QStringLiteral(".mov");
    const QString engineSays = QStringLiteral("Could not write ") + base
                               + QStringLiteral(".mov: File name too long — row 1:\n") + base;
    ModelFixture f(rows({longClip, b})
                   + QStringLiteral("auto validate %1\n").arg(validationJson({"", ""}, {engineSays})));
    auto &model = f.model();
    model.setFormat(OutputFormat::quicktime);
    f.add({longClip, b});
    ASSERT_TRUE(waitFor([&] { return !model.problems().isEmpty(); })) << model.status().toStdString();
    EXPECT_EQ(model.problems(), QStringList {engineSays});
    EXPECT_FALSE(model.canConvert());
}

TEST(ModelValidationTest, RepliesThatNoLongerFitTheRowsOrModeAreDropped)
{
    ModelFixture f(rows({a, b, c})
                   + QStringLiteral("wait validate 1\nreply validate 1 %1\n"
                                    // Typed, then the rows move before the reply.
                                    "wait validate 3\nreply validate 2 %2\nreply validate 3 %3\n"
                                    // Typed, then the format changes before the reply.
                                    "wait validate 5\nreply validate 4 %5\nreply validate 5 %4\n")
                         .arg(validationJson({"duplicate"}),
                              validationJson({"invalid", "invalid", "invalid"}),
                              validationJson({"", "", "exists", "extra"}),
                              validationJson({"", "", ""}, {"from eif"}),
                              validationJson({"invalid", "", ""}, {"from sony"})));
    auto &model = f.model();
    sonyRows(f, {a, b, c});
    // Fewer codes than rows: the rows past the codes have none.
    ASSERT_TRUE(waitFor([&] { return !model.issues().isEmpty(); }));
    EXPECT_EQ(model.issues(), (QHash<QString, QString> {{a, "duplicate"}}));

    model.setField(a, QStringLiteral("AAAA"));
    model.setSelection({c});
    model.moveSelection(-1);
    // More codes than rows: the extra code is ignored.
    ASSERT_TRUE(waitFor([&] { return model.issues().value(b) == QStringLiteral("exists"); }));
    EXPECT_EQ(model.issues().size(), 1);

    QSignalSpy problems(&model, &ConversionModel::problemsChanged);
    model.setField(a, QStringLiteral("BBBB"));
    model.setFormat(OutputFormat::kframeEIF);
    ASSERT_TRUE(waitFor([&] { return model.problems() == QStringList {"from eif"}; }));
    // The "sony" reply came first and was dropped: the problems changed once only.
    EXPECT_EQ(problems.count(), 1);
}

} // namespace
