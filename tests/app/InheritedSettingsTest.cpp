/*
 * Tests the one-time import of an earlier tool's JSON settings file, .skelby_settings.json in the
 * given home folder, into a SettingsStore. applyIfNeeded is expected to fill only keys the store
 * does not hold yet, converting each value to the kind its key takes. It stores the destination as
 * a bookmark only when that folder exists and no bookmark is stored. It sets the
 * inheritedFromPython marker whatever the file holds, so later calls change nothing, even after a
 * restart.
 */
#include "Orvane/app/InheritedSettings.h"
#include "Orvane/platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class InheritedSettingsTest : public ::testing::Test
{
protected:
    QTemporaryDir home;
    // Declared after home, so the temporary folder exists before the store's file path is taken
    // from it.
    SettingsStore store {home.filePath(QStringLiteral("Orvane.conf"))};

    void writeFile(const QByteArray &contents)
    {
        QFile file(home.filePath(QStringLiteral(".skelby_settings.json")));
        // Truncate lets each write fully replace the file, so a shorter text in a loop leaves no
        // tail from the longer one before it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
    void apply() { InheritedSettings::applyIfNeeded(store, home.path()); }
};

TEST_F(InheritedSettingsTest, CopiesValuesIntoEmptyKeysByTheirKind)
{
    const QString dest = home.filePath(QStringLiteral("Old Out"));
    ASSERT_TRUE(QDir().mkpath(dest));
    // A format the store already holds must survive the import, even though the file names another
    // one.
    store.setFormat(OutputFormat::sonyTGA); // chosen in this application before: kept
    writeFile(QStringLiteral(R"({
        "output_format": "Kahuna SWS",
        "standard": "720p50",
        "mov_fps": 29.97,
        "field_order": "BFF",
        "include_audio": false,
        "ignore_alpha": 1,
        "auto_play": 0.0,
        "loop_play": null,
        "sequential": [true],
        "source_interlaced": {"on": true},
        "dest": "%1"
    })")
                  .arg(dest)
                  .toUtf8());
    apply();

    // Text keys take text and numbers become text, so 29.97 becomes "29.97". Flags take booleans,
    // where 1 counts as true and 0.0 as false. A null, an array or an object leaves its key unset.
    EXPECT_EQ(store.value(SettingsKey::format), "Sony TGA");
    EXPECT_EQ(store.value(SettingsKey::standard), "720p50");
    EXPECT_EQ(store.value(SettingsKey::movFPS), "29.97");
    EXPECT_EQ(store.value(SettingsKey::fieldOrder), "BFF");
    EXPECT_EQ(store.value(SettingsKey::includeAudio), QVariant(false));
    EXPECT_EQ(store.value(SettingsKey::ignoreKey), QVariant(true));
    EXPECT_EQ(store.value(SettingsKey::autoPlay), QVariant(false));
    for (const QString &key : {SettingsKey::loopPlay, SettingsKey::sequential, SettingsKey::tgaInterlaced})
        EXPECT_FALSE(store.contains(key)) << key.toStdString();
    ASSERT_TRUE(store.destinationBookmark());
    EXPECT_EQ(SettingsStore::resolveBookmark(*store.destinationBookmark()), dest);
    EXPECT_TRUE(store.inheritedFromPython());
}

TEST_F(InheritedSettingsTest, NumbersAsTextAndTextAsIs)
{
    // Every value bound for a text key becomes text. For example, 25 becomes "25", 1080 becomes
    // "1080" and 2.5e20 becomes "2.5e+20", while "1" stays as it is.
    writeFile(R"({"mov_fps": 25, "standard": 1080, "field_order": "1", "output_format": 2.5e20})");
    apply();
    EXPECT_EQ(store.value(SettingsKey::movFPS), "25");
    EXPECT_EQ(store.value(SettingsKey::standard), "1080");
    EXPECT_EQ(store.value(SettingsKey::fieldOrder), "1");
    EXPECT_EQ(store.value(SettingsKey::format), "2.5e+20");
}

TEST_F(InheritedSettingsTest, DestinationOnlyWhenItExistsAndNoBookmarkIsStored)
{
    writeFile(R"({"dest": "/no/such/folder/anywhere"})");
    apply();
    EXPECT_FALSE(store.contains(SettingsKey::destinationBookmark));

    // This store already holds a bookmark. It is kept even though the file's destination folder
    // exists.
    SettingsStore other(home.filePath(QStringLiteral("Other.conf")));
    other.setDestinationBookmark(SettingsStore::bookmarkData(QStringLiteral("/chosen")));
    writeFile(QStringLiteral(R"({"dest": "%1"})").arg(home.path()).toUtf8());
    InheritedSettings::applyIfNeeded(other, home.path());
    EXPECT_EQ(SettingsStore::resolveBookmark(*other.destinationBookmark()), "/chosen");
}

TEST_F(InheritedSettingsTest, UnreadableFilesChangeNothingButTheMarker)
{
    // A top-level array, text that is not JSON, and an empty file.
    for (const QByteArray &contents :
         {QByteArray(R"(["standard", "720p50"])"), QByteArray("standard=720p50"), QByteArray()}) {
        SettingsStore fresh(home.filePath(QStringLiteral("Fresh.conf")));
        // The stores share one file across rounds, so the marker is removed first to make each
        // round an import that has never run.
        fresh.remove(SettingsKey::inheritedFromPython);
        writeFile(contents);
        InheritedSettings::applyIfNeeded(fresh, home.path());
        EXPECT_TRUE(fresh.inheritedFromPython());
        EXPECT_FALSE(fresh.contains(SettingsKey::standard)) << contents.constData();
    }
}

TEST_F(InheritedSettingsTest, RunsOnlyOnce)
{
    // With no file at all, the marker is still set, and the later file is ignored.
    apply(); // no file yet
    EXPECT_TRUE(store.inheritedFromPython());
    writeFile(R"({"standard": "720p50"})");
    apply();
    EXPECT_FALSE(store.contains(SettingsKey::standard));

    // The marker survives a restart, where it reads back from the file as text.
    store.sync();
    SettingsStore restarted(home.filePath(QStringLiteral("Orvane.conf")));
    InheritedSettings::applyIfNeeded(restarted, home.path());
    EXPECT_FALSE(restarted.contains(SettingsKey::standard));
}

} // namespace
