// The conversion run through a scripted engine: the job, the events in their order, the closing message,
// Stop, writing beside the sources, a run whose engine dies, and overlapping runs.
#include "BatchTestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString a = QStringLiteral("/src/a.mov");
const QString b = QStringLiteral("/src/b.mov");

QString rowsScript()
{
    return QStringLiteral("auto validate %1\nauto cancel {\"cancelling\":true}\nauto scan %2\n")
        .arg(validationJson({"", ""}), scanJson({itemJson(a), itemJson(b)}, QStringLiteral("mov_only")));
}

QString item(const QString &id, const QString &status, const QString &extra = {})
{
    return QStringLiteral("send {\"event\":\"item\",\"id\":\"%1\",\"status\":\"%2\"%3}\n")
        .arg(id, status, extra);
}

QJsonObject jobOf(const ModelFixture &f, int run = 0)
{
    return f.requests(QStringLiteral("convert")).at(run).value(QLatin1String("args")).toObject();
}

TEST(ModelRunTest, TheJobTheEventsInOrderAndTheClosingMessage)
{
    ModelFixture f(rowsScript() + QStringLiteral("wait convert 1\nwait cancel 1\n")
                   + QStringLiteral("send {\"event\":\"log\",\"line\":\"Converting a.mov\"}\n")
                   + item(a, "converting", ",\"path\":\"/out/1.SWS\",\"detail\":\"1080i50\"")
                   + item(a, "done") + item(b, "error") + item(QStringLiteral("/src/unlisted.mov"), "skipped")
                   + QStringLiteral("send {\"event\":\"log\",\"line\":\"\"}\n"
                                    "send {\"event\":\"progress\",\"done\":3,\"total\":2}\n"
                                    "reply convert 1 {\"converted\":1,\"failed\":1}\n"
                                    "send {\"event\":\"log\",\"line\":\"a late line\"}\n")
                   + item(b, "done"));
    auto &model = f.model();
    f.add({a, b});
    model.setField(a, QStringLiteral("40"));
    model.setLastLog(QStringLiteral("previous run"));

    auto run = model.convert();
    EXPECT_TRUE(model.converting());
    EXPECT_EQ(model.total(), 2);
    EXPECT_EQ(model.status(), QStringLiteral("previous run"));
    EXPECT_TRUE(model.showsProgress());
    EXPECT_EQ(model.progressText(), QStringLiteral("0 of 2"));
    model.stop();
    runTask(std::move(run));
    settleEvents();

    EXPECT_FALSE(model.converting());
    // The late log line does not hide the closing message; the late row event still counts.
    EXPECT_EQ(model.lastLog(), QStringLiteral("1 written, 1 failed."));
    EXPECT_EQ(model.rowStatus().value(a), QStringLiteral("done"));
    EXPECT_EQ(model.rowStatus().value(b), QStringLiteral("done"));
    EXPECT_EQ(model.rowError().value(b), QStringLiteral("failed"));
    EXPECT_EQ(model.written().value(a), (WrittenOutput {"/out/1.SWS", "1080i50", false}));
    EXPECT_FALSE(model.written().contains(b));
    EXPECT_EQ(model.done(), 3);
    EXPECT_EQ(model.progressText(), QStringLiteral("3 of 2"));
    EXPECT_EQ(model.total(), 2);
    EXPECT_EQ(f.requests(QStringLiteral("cancel")).size(), 1);

    const QJsonObject job = jobOf(f);
    EXPECT_EQ(job.keys().size(), 15);
    EXPECT_EQ(job.value(QLatin1String("files")).toObject(), QJsonObject());
    EXPECT_EQ(job.value(QLatin1String("dest")).toString(), f.destination());
    EXPECT_EQ(job.value(QLatin1String("format")).toString(), QStringLiteral("Kahuna SWS"));
    EXPECT_EQ(job.value(QLatin1String("standard")).toString(), QStringLiteral("1080i50"));
    EXPECT_TRUE(job.value(QLatin1String("split")).toBool());
    EXPECT_TRUE(job.value(QLatin1String("includeAudio")).toBool());
    EXPECT_FALSE(job.value(QLatin1String("ignoreKey")).toBool());
    EXPECT_EQ(job.value(QLatin1String("mode")).toString(), QStringLiteral("sws"));
    EXPECT_EQ(job.value(QLatin1String("inputType")).toString(), QStringLiteral("mov_only"));
    EXPECT_EQ(job.value(QLatin1String("movFPS")).toString(), QStringLiteral("25"));
    EXPECT_EQ(job.value(QLatin1String("fieldOrder")).toString(), QStringLiteral("TFF"));
    const QJsonArray rows = job.value(QLatin1String("items")).toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).toObject(),
              (QJsonObject {{"id", b}, {"kind", "clip"}, {"path", b}, {"name", "b.mov"}, {"number", "41"}}));
}

TEST(ModelRunTest, WritingBesideTheSourcesNamesTheFolderWrittenAndEndsWithTheRun)
{
    ModelFixture f(rowsScript() + QStringLiteral("wait convert 1\nreply convert 1 {\"converted\":2}\n"));
    auto &model = f.model();
    const QString beside = QStringLiteral("/src/Orvane");
    model.setBesideResolver([&](const QStringList &sources) -> std::optional<QString> {
        return sources.isEmpty() ? std::nullopt : std::optional<QString>(beside);
    });
    f.add({a, b});
    model.setFormat(OutputFormat::kframeTGA);
    model.setWriteBeside(true);
    EXPECT_EQ(model.effectiveDestination(), beside);
    model.setWriteBesideIssue(QStringLiteral("Not enough room."));
    EXPECT_TRUE(model.blocked());
    model.setWriteBesideIssue(QString());
    EXPECT_TRUE(model.canConvert());

    runTask(model.convert());
    const QJsonObject job = jobOf(f);
    EXPECT_EQ(job.value(QLatin1String("dest")).toString(), beside);
    EXPECT_EQ(job.value(QLatin1String("mode")).toString(), QString());
    EXPECT_EQ(job.value(QLatin1String("items")).toArray().at(0).toObject().value(QLatin1String("number")),
              QString());
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 2 written to Orvane."));
    EXPECT_FALSE(model.writeBeside());
    EXPECT_EQ(model.besideIssue(), std::nullopt);
    EXPECT_EQ(model.effectiveDestination(), f.destination());
}

// A run whose engine dies closes like any other run: its closing line says why and what it wrote, the
// row it was writing and the rows it never reached say so, nothing blocks once the names are checked on a
// fresh engine, and the next run starts afresh without a word of the failed one.
TEST(ModelRunTest, ARunWhoseEngineDiesClosesWithWhyAndCanBeRunAgainAtOnce)
{
    const QString c = QStringLiteral("/src/c.mov");
    const QString rows
        = QStringLiteral("auto validate %1\nauto scan %2\n")
              .arg(validationJson({"", "", ""}),
                   scanJson({itemJson(a), itemJson(b), itemJson(c)}, QStringLiteral("mov_only")));
    ModelFixture f(
        rows + QStringLiteral("wait convert 1\n")
        + QStringLiteral("send {\"event\":\"log\",\"line\":\"Converting 3 items to Kahuna SWS…\"}\n")
        + item(a, "done", ",\"path\":\"/out/1.SWS\"") + item(b, "converting") + QStringLiteral("exit 1\n"));
    auto &model = f.model();
    f.add({a, b, c});
    runTask(model.convert());
    const QString stopped = QStringLiteral("The engine stopped unexpectedly.");
    EXPECT_FALSE(model.converting());
    EXPECT_EQ(model.lastLog(),
              QStringLiteral("Stopped: ") + stopped + QStringLiteral(" 1 written, 2 not converted."));
    EXPECT_EQ(model.rowStatus().value(a), QStringLiteral("done"));
    EXPECT_EQ(model.rowStatus().value(b), QStringLiteral("error"));
    EXPECT_EQ(model.rowError().value(b), stopped);
    EXPECT_EQ(model.notConverted(), (QHash<QString, QString> {{c, stopped}}));

    // The check of the names after the run reaches a fresh engine; once it has passed the closing line is
    // what the status says, and Convert is there again.
    ASSERT_TRUE(waitFor([&] { return f.requests(QStringLiteral("validate")).size() >= 2; }));
    settleEvents();
    runTask(model.validate());
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(model.status(), model.lastLog());
    EXPECT_FALSE(model.blocked());
    EXPECT_TRUE(model.canConvert());

    // Trying again at once: the new run shows nothing of the failed one.
    f.tree().setScript(rows
                       + QStringLiteral("wait convert 1\nsleep 300\nreply convert 1 {\"converted\":3}\n"));
    model.engine().stop();
    auto run = model.convert();
    EXPECT_TRUE(model.converting());
    EXPECT_EQ(model.status(), QStringLiteral("Converting…"));
    EXPECT_TRUE(model.rowStatus().isEmpty());
    EXPECT_TRUE(model.rowError().isEmpty());
    EXPECT_TRUE(model.notConverted().isEmpty());
    runTask(std::move(run));
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 3 written to out."));
}

// A row's outcome of the last run (its output and pick, "done", its error) stands only while the row would
// write what it would when the outcome arrived: once it would write something else, for a new name,
// format or folder, the outcome goes and the row reads as a fresh one. One the engine reports for a row
// renamed while it was written shows as it arrives, and goes with the next change. A row left alone
// keeps its outcome, and so do the rows of a run that wrote beside the sources when the switch goes off
// after it.
TEST(ModelRunTest, ARowsOutcomeStandsOnlyForTheOutputTheRunWrote)
{
    const QString outcomes
        = item(a, "done", ",\"path\":\"/out/a.mov\"") + item(b, "error", ",\"message\":\"boom\"");
    QString script = rowsScript();
    for (int run = 1; run <= 5; ++run)
        script += QStringLiteral("wait convert %1\n").arg(run) + outcomes
                  + QStringLiteral("reply convert %1 {\"converted\":1,\"failed\":1}\n").arg(run);
    script += QStringLiteral("wait convert 6\n") + item(a, "converting") + QStringLiteral("sleep 300\n")
              + outcomes + QStringLiteral("reply convert 6 {\"converted\":1,\"failed\":1}\n");
    ModelFixture f(script);
    auto &model = f.model();
    model.setBesideResolver(
        [](const QStringList &) { return std::optional<QString>(QStringLiteral("/src/Orvane")); });
    f.add({a, b});
    model.setFormat(OutputFormat::quicktime);
    const auto outcomeOf = [&](const QString &id) {
        return QStringList {model.rowStatus().value(id),
                            model.rowError().value(id),
                            model.written().value(id).path,
                            model.picked().contains(id) ? QStringLiteral("picked") : QString()};
    };
    const QStringList doneA {"done", "", "/out/a.mov", "picked"};
    const QStringList failedB {"error", "boom", "", ""};
    const QStringList fresh {"", "", "", ""};

    // A new name: only that row goes.
    runTask(model.convert());
    model.setPicked({a});
    ASSERT_EQ(outcomeOf(a), doneA);
    model.setField(a, QStringLiteral("holiday"));
    EXPECT_EQ(outcomeOf(a), fresh);
    EXPECT_EQ(outcomeOf(b), failedB);
    model.setField(b, QStringLiteral("other"));
    EXPECT_EQ(outcomeOf(b), fresh);

    // A new format, destination or folder beside the sources: every row goes.
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"format", [&] { model.setFormat(OutputFormat::sonyTGA); }},
        {"destination", [&] { model.setDestination(QStringLiteral("/elsewhere")); }},
        {"writing beside", [&] { model.setWriteBeside(true); }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        runTask(model.convert());
        model.setPicked({a});
        ASSERT_EQ(outcomeOf(a), doneA);
        change();
        EXPECT_EQ(outcomeOf(a), fresh);
        EXPECT_EQ(outcomeOf(b), fresh);
    }

    // The run above wrote beside the sources; the switch goes off as it ends, and its outcomes stay.
    ASSERT_TRUE(model.writeBeside());
    runTask(model.convert());
    EXPECT_FALSE(model.writeBeside());
    EXPECT_EQ(outcomeOf(b), failedB);

    // Renamed while the engine writes it: the outcome it reports after that shows what was written, until
    // the row is changed again.
    auto run = model.convert();
    ASSERT_TRUE(waitFor([&] { return model.rowStatus().value(a) == QStringLiteral("converting"); }));
    model.setField(a, QStringLiteral("KEY1"));
    EXPECT_EQ(model.rowStatus().value(a), QStringLiteral("converting"));
    runTask(std::move(run));
    settleEvents();
    EXPECT_EQ(outcomeOf(a), (QStringList {"done", "", "/out/a.mov", ""}));
    EXPECT_EQ(outcomeOf(b), failedB);
    model.setField(a, QStringLiteral("KEY2"));
    EXPECT_EQ(outcomeOf(a), fresh);
    EXPECT_EQ(outcomeOf(b), failedB);
}

// A run whose engine dies counts what the engine did: the rows it wrote, the rows that failed for reasons
// of their own (they keep them) and, not converted, the row it was writing and the rows it never reached.
// A row renamed after its output arrived counts as written and reads as a fresh row, not as unconverted.
TEST(ModelRunTest, ARunCutShortCountsWhatTheEngineDid)
{
    const QString c = QStringLiteral("/src/c.mov");
    const QString stopped = QStringLiteral("The engine stopped unexpectedly.");
    const struct
    {
        const char *what;
        QString events;
        bool renameTheWrittenRow;
        QString closing;
        QList<QStringList> outcomes; // per row: status, error, output, why not converted
    } cases[] = {
        {"a row failed on its own",
         item(a, "error", ",\"message\":\"boom\"") + item(b, "converting"),
         false,
         "Stopped: The engine stopped unexpectedly. 0 written, 1 failed, 2 not converted.",
         {{"error", "boom", "", ""}, {"error", stopped, "", ""}, {"", "", "", stopped}}},
        {"a written row renamed before the engine died",
         item(a, "done", ",\"path\":\"/out/1.SWS\"") + QStringLiteral("wait validate 1\n")
             + item(b, "error", ",\"message\":\"boom\"") + item(c, "converting"),
         true,
         "Stopped: The engine stopped unexpectedly. 1 written, 1 failed, 1 not converted.",
         {{"", "", "", ""}, {"error", "boom", "", ""}, {"error", stopped, "", ""}}},
    };
    const QString rows
        = QStringLiteral("auto validate %1\nauto scan %2\n")
              .arg(validationJson({"", "", ""}),
                   scanJson({itemJson(a), itemJson(b), itemJson(c)}, QStringLiteral("mov_only")));
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        ModelFixture f(rows);
        auto &model = f.model();
        f.add({a, b, c});
        // Every check of the names asked for so far has been answered.
        runTask(model.validate());
        // A fresh engine for the run, so that its requests are counted from the run on.
        f.tree().setScript(rows + QStringLiteral("wait convert 1\n") + t.events + QStringLiteral("exit 1\n"));
        model.engine().stop();
        auto run = model.convert();
        if (t.renameTheWrittenRow) {
            ASSERT_TRUE(waitFor([&] { return model.written().contains(a); }));
            model.setField(a, QStringLiteral("40"));
        }
        runTask(std::move(run));
        EXPECT_EQ(model.lastLog(), t.closing);
        QList<QStringList> outcomes;
        for (const QString &id : {a, b, c})
            outcomes << QStringList {model.rowStatus().value(id),
                                     model.rowError().value(id),
                                     model.written().value(id).path,
                                     model.notConverted().value(id)};
        EXPECT_EQ(outcomes, t.outcomes);
    }
}

// What a run's events cost grows with the events alone: each looks at its own row (also while writing
// beside the sources, where finding the folder reads every source), so a list ten times as long costs
// ten times as much. A new format looks at every row once, a renamed row at itself.
TEST(ModelRunTest, EachEventOfARunLooksAtItsOwnRowOnly)
{
    for (const int count : {10, 100}) {
        SCOPED_TRACE(count);
        QStringList scanned;
        QStringList codes;
        QString events;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("/src/CLIP_%1.mov").arg(i);
            scanned << itemJson(id);
            codes << QString();
            events += item(id, "converting") + item(id, "done", ",\"path\":\"/out/a.SWS\"");
        }
        ModelFixture f(QStringLiteral("auto validate %1\nauto scan %2\nwait convert 1\n")
                           .arg(validationJson(codes), scanJson(scanned, QStringLiteral("mov_only")))
                       + events + QStringLiteral("reply convert 1 {\"converted\":%1}\n").arg(count));
        auto &model = f.model();
        int besideLookups = 0;
        model.setBesideResolver([&](const QStringList &sources) {
            ++besideLookups;
            return sources.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("/src/Orvane"));
        });
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << QStringLiteral("/src/CLIP_%1.mov").arg(i);
        f.add(paths);
        model.setWriteBeside(true);
        settleEvents();

        const qint64 before = model.outcomeRowsLooked();
        qint64 compared = 0;
        model.observeRowIdComparisons([&] { ++compared; });
        const int lookupsBefore = besideLookups;
        runTask(model.convert());
        model.observeRowIdComparisons({});
        ASSERT_EQ(model.written().size(), count) << model.status().toStdString();
        // Two events a row, and every row once more as the run ends and switches writing beside off.
        const qint64 looked = model.outcomeRowsLooked() - before;
        EXPECT_EQ(looked, 2 * count + count);
        // Each of those found its row by id, comparing about one id: not the rows before it.
        EXPECT_GE(compared, looked) << "every row looked at was found through the index of row ids";
        EXPECT_LE(compared, 3 * looked) << "a lookup compared the ids of the rows it passed over";
        // The run's start and end, whatever the number of events.
        EXPECT_LE(besideLookups - lookupsBefore, 4);

        const qint64 afterRun = model.outcomeRowsLooked();
        model.setSequential(false);
        model.setField(QStringLiteral("/src/CLIP_3.mov"), QStringLiteral("77"));
        EXPECT_EQ(model.outcomeRowsLooked() - afterRun, 1);
        EXPECT_EQ(model.written().size(), count - 1);
        model.setFormat(OutputFormat::kframeEIF);
        EXPECT_EQ(model.outcomeRowsLooked() - afterRun, 1 + (count - 1));
        EXPECT_TRUE(model.written().isEmpty());
    }
}

TEST(ModelRunTest, AnEarlierRunsReplyNeverTouchesALaterRun)
{
    ModelFixture f(rowsScript() + QStringLiteral("wait convert 2\nreply convert 1 {\"cancelled\":true}\n")
                   + item(a, "converting")
                   + QStringLiteral("sleep 1500\nreply convert 2 {\"converted\":2}\n"));
    auto &model = f.model();
    f.add({a, b});
    auto first = model.convert();
    auto second = model.convert();
    ASSERT_TRUE(waitFor([&] { return model.rowStatus().value(a) == QStringLiteral("converting"); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.converting());
    EXPECT_NE(model.lastLog(), QStringLiteral("Stopped. 0 written."));
    runTask(std::move(second));
    runTask(std::move(first));
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 2 written to out."));
    EXPECT_FALSE(model.converting());
}

} // namespace
