// The main road against the real engine on the generated test media: add, name, number, validate and
// convert to two formats; read a desk's clips; refuse to mix the two; a destination that cannot be
// written.
#include "BatchTestSupport.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString media(const QString &name)
{
    return QStringLiteral(ORVANE_TESTMEDIA_DIR "/") + name;
}

class RealEngineModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        for (const char *name : {"BUG_ANIM.mov", "WIPE_A0001.tga", "desk/77.SWS"})
            if (!QFileInfo::exists(media(QString::fromLatin1(name))))
                GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
        m_settings = std::make_unique<SettingsStore>(m_folder.path() + QStringLiteral("/settings.ini"));
        m_model = std::make_unique<ConversionModel>(
            *m_settings, [] { return Layout::resolve({QStringLiteral(ORVANE_BIN_DIR)}, {}); });
        m_model->setDestination(destination());
    }

    QString destination() const { return m_folder.path() + QStringLiteral("/Show Out"); }

    // Checks the names the way the window's own revalidation does, and waits for its answer.
    void validate() { runTask(m_model->validate()); }

    QStringList writtenNames() const
    {
        QStringList names;
        for (const Item &row : m_model->items())
            names << QFileInfo(m_model->written().value(row.id).path).fileName();
        return names;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<ConversionModel> m_model;
};

TEST_F(RealEngineModel, AClipAndASequenceAreNumberedValidatedAndConvertedToTwoFormats)
{
    auto &model = *m_model;
    runTask(model.add(QStringList {media("BUG_ANIM.mov"), media("WIPE_A0002.tga")}));
    ASSERT_EQ(model.items().size(), 2) << model.status().toStdString();
    EXPECT_EQ(model.items().at(1).kind, Item::Kind::sequence);
    EXPECT_EQ(model.inputType(), QStringLiteral("to_desk"));
    EXPECT_TRUE(model.hasTgaSeq());
    EXPECT_TRUE(model.hasAudio());
    EXPECT_EQ(model.status(), QStringLiteral("Ready."));

    // Numbered from 1; a number out of the store's range needs a name.
    const QString clip = model.items().at(0).id;
    model.setField(clip, QStringLiteral("0"));
    validate();
    EXPECT_EQ(model.issues().value(clip), QStringLiteral("invalid"));
    model.setField(clip, QStringLiteral("501"));
    validate();
    EXPECT_TRUE(model.issues().isEmpty());
    EXPECT_TRUE(model.canConvert()) << model.status().toStdString();

    runTask(model.convert());
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 2 written to Show Out."))
        << model.status().toStdString();
    EXPECT_EQ(model.rowStatus().values(), (QList<QString> {"done", "done"}));
    EXPECT_EQ(writtenNames(), (QStringList {"501.SWS", "502.SWS"}));
    for (const auto &output : model.written())
        EXPECT_TRUE(QFileInfo::exists(output.path)) << output.path.toStdString();

    // Written once, the same numbers are now taken in that folder.
    validate();
    EXPECT_EQ(model.issues().value(clip), QStringLiteral("exists"));

    model.setFormat(OutputFormat::quicktime);
    validate();
    model.setField(clip, QStringLiteral("Bug"));
    runTask(model.convert());
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 2 written to Show Out."))
        << model.status().toStdString();
    const QStringList names = writtenNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.at(0), OutputFormat(OutputFormat::quicktime).previewName("Bug", "BUG_ANIM.mov"));
    EXPECT_TRUE(names.at(1).endsWith(QStringLiteral(".mov"))) << names.at(1).toStdString();
    EXPECT_FALSE(model.converting());
}

TEST_F(RealEngineModel, ADesksClipsAreReadAndDoNotMixWithClipsToWrite)
{
    auto &model = *m_model;
    runTask(model.add(QStringList {media("desk")}));
    ASSERT_EQ(model.items().size(), 1) << model.status().toStdString();
    EXPECT_EQ(model.items().first().kind, Item::Kind::sws);
    EXPECT_EQ(model.inputType(), QStringLiteral("from_sws"));

    runTask(model.add(QStringList {media("BUG_ANIM.mov")}));
    EXPECT_EQ(
        model.problem(),
        QStringLiteral("Not added. BUG_ANIM.mov cannot share a batch with what is already loaded: reading "
                       "from a desk and writing to one are separate jobs."));
    EXPECT_EQ(model.items().size(), 1);
    EXPECT_FALSE(model.canConvert());

    // Emptying the list lifts the refusal; the desk's clip goes out as a TGA folder.
    model.setSelection({model.items().first().id});
    model.removeSelected();
    runTask(model.add(QStringList {media("desk/77.SWS")}));
    EXPECT_EQ(model.problem(), std::nullopt);
    model.setFormat(OutputFormat::kframeTGA);
    runTask(model.convert());
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 1 written to Show Out."))
        << model.status().toStdString();
    ASSERT_EQ(model.written().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(model.written().cbegin()->path));
}

// A row renamed while the run writes another: Kahuna SWS rows 1 and 2, 2.SWS a file of the user's (the
// row reads "already there"), and 5 typed into row 2 while row 1 is written. The engine writes 2.SWS in
// place of the user's file as it was asked to: the row shows that output and "Done" as it arrives, and the
// next change to the row takes them away.
TEST_F(RealEngineModel, ARowRenamedDuringItsRunShowsWhatWasWritten)
{
    auto &model = *m_model;
    ASSERT_TRUE(QDir().mkpath(destination()));
    {
        QFile users(destination() + QStringLiteral("/2.SWS"));
        ASSERT_TRUE(users.open(QIODevice::WriteOnly));
        users.write("a clip of the user's");
    }
    runTask(model.add(QStringList {media("BUG_ANIM.mov"), media("WIPE_A0002.tga")}));
    ASSERT_EQ(model.items().size(), 2) << model.status().toStdString();
    const QString first = model.items().at(0).id;
    const QString second = model.items().at(1).id;
    model.setFormat(OutputFormat::kahunaSWS);
    model.setSequential(false);
    model.setField(first, QStringLiteral("1"));
    model.setField(second, QStringLiteral("2"));
    validate();
    EXPECT_EQ(model.issues().value(second), QStringLiteral("exists"));
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();

    // Typed as the first row's start is shown, before anything of the second row has come in.
    bool typed = false;
    QObject typing;
    QObject::connect(&model, &ConversionModel::rowStatusChanged, &typing, [&] {
        if (!typed && model.rowStatus().value(first) == QLatin1String("converting")) {
            typed = true;
            EXPECT_FALSE(model.rowStatus().contains(second));
            model.setField(second, QStringLiteral("5"));
        }
    });
    ASSERT_TRUE(convertAndWait(model));
    ASSERT_TRUE(typed);
    EXPECT_EQ(model.lastLog(), QStringLiteral("Done. 2 written to Show Out."))
        << model.status().toStdString();
    EXPECT_EQ(writtenNames(), (QStringList {"1.SWS", "2.SWS"}));
    EXPECT_EQ(model.rowStatus().value(second), QStringLiteral("done"));
    EXPECT_EQ(model.raw(second), QStringLiteral("5"));
    EXPECT_GT(QFileInfo(destination() + QStringLiteral("/2.SWS")).size(),
              qint64(sizeof("a clip of the user's")));

    // The check of the names after the run leaves it so; the next change takes the outcome away.
    validate();
    EXPECT_EQ(model.rowStatus().value(second), QStringLiteral("done"));
    model.setField(second, QStringLiteral("6"));
    EXPECT_FALSE(model.written().contains(second));
    EXPECT_FALSE(model.rowStatus().contains(second));
    EXPECT_EQ(model.written().value(first).path, destination() + QStringLiteral("/1.SWS"));
}

// A folder of the user's at an output's name is never replaced. Where the names are checked the window
// says so and holds Convert back; where they are not (formats named after their sources) the row fails
// with the reason, the folder keeps its files and the rest of the batch is written.
TEST_F(RealEngineModel, AFolderOfTheUsersAtAnOutputsNameStaysAndTheWindowSaysSo)
{
    auto &model = *m_model;
    for (const QString folder : {"1.SWS", "BUG_ANIM"}) {
        ASSERT_TRUE(QDir().mkpath(destination() + u'/' + folder));
        QFile notes(destination() + u'/' + folder + QStringLiteral("/my_notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    }
    runTask(model.add(QStringList {media("BUG_ANIM.mov"), media("WIPE_A0002.tga")}));
    ASSERT_EQ(model.items().size(), 2) << model.status().toStdString();
    const QString clip = model.items().at(0).id;
    model.setFormat(OutputFormat::kahunaSWS);
    model.setField(clip, QStringLiteral("1"));
    validate();
    EXPECT_EQ(model.issues().value(clip), QStringLiteral("exists"));
    EXPECT_EQ(model.status(), QStringLiteral("1.SWS is already there as a folder holding my_notes.txt."));
    EXPECT_FALSE(model.canConvert());

    model.setFormat(OutputFormat::tgaSeq);
    validate();
    ASSERT_TRUE(model.canConvert()) << model.status().toStdString();
    runTask(model.convert());
    EXPECT_EQ(model.lastLog(), QStringLiteral("1 written, 1 failed.")) << model.status().toStdString();
    EXPECT_EQ(
        model.rowError().value(clip),
        QStringLiteral("BUG_ANIM is already there as a folder holding my_notes.txt, which is not a frame "
                       "of this output"));
    for (const QString folder : {"1.SWS", "BUG_ANIM"})
        EXPECT_EQ(QDir(destination() + u'/' + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList {QStringLiteral("my_notes.txt")});
}

// A destination on a read-only file system blocks Convert in every format, also in those named after
// their sources. The file system is mounted in a mount namespace of the test's own, where the test runs
// again: permission bits would not stop root. Skipped where namespaces cannot be made.
TEST_F(RealEngineModel, ADestinationThatCannotBeWrittenBlocksEveryFormat)
{
    const QString readOnly = qEnvironmentVariable("ORVANE_READ_ONLY_FOLDER");
    if (readOnly.isEmpty()) {
        const QString folder = m_folder.path() + QStringLiteral("/read-only");
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto inner = runInMountNamespace(
            m_folder.path(),
            QStringLiteral("mount -t tmpfs -o ro none \"$1\" && ORVANE_READ_ONLY_FOLDER=\"$1\" exec \"$0\" "
                           "--gtest_filter=RealEngineModel.ADestinationThatCannotBeWrittenBlocksEveryFormat"),
            {folder},
            TestWait::hangMs);
        if (!inner)
            GTEST_SKIP() << "mount namespaces are not available here";
        ASSERT_TRUE(inner->finished) << inner->output.toStdString();
        EXPECT_EQ(inner->exitCode, 0) << inner->output.toStdString();
        EXPECT_TRUE(inner->output.contains(QStringLiteral("[  PASSED  ] 1 test")))
            << inner->output.toStdString();
        return;
    }

    auto &model = *m_model;
    model.setDestination(readOnly);
    runTask(model.add(QStringList {media("BUG_ANIM.mov"), media("WIPE_A0001.tga")}));
    ASSERT_EQ(model.items().size(), 2) << model.status().toStdString();
    const QString problem = QStringLiteral("Orvane cannot write to %1.").arg(readOnly);
    for (const OutputFormat &format : OutputFormat::offered(model.inputType())) {
        SCOPED_TRACE(format.rawValue().toStdString());
        model.setFormat(format);
        validate();
        EXPECT_TRUE(model.problems().contains(problem)) << model.problems().join(u'\n').toStdString();
        EXPECT_FALSE(model.canConvert());
    }
    EXPECT_EQ(OutputFormat::offered(model.inputType()).size(), 6);
}

} // namespace
