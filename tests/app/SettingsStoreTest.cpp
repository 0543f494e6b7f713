/*
 * Tests SettingsStore, a typed layer over an INI file at a given path. Each getter falls back to a
 * fixed default when its key is absent or holds a value of the wrong kind. Setters write values
 * that a new store on the same file reads back after sync(). The changed signal carries the key
 * name, and it fires only when the stored value really differs. Each test gets a fresh temporary
 * folder, so stores never share a file.
 */
#include "Orvane/platform/SettingsStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsStoreTest : public ::testing::Test
{
protected:
    // Deleted with the fixture, taking the INI file with it, so each test starts from an empty
    // store.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
};

TEST_F(SettingsStoreTest, EmptyStoreReadsDefaults)
{
    SettingsStore store(path());
    EXPECT_EQ(store.format(), OutputFormat::kahunaSWS);
    EXPECT_EQ(store.standard(), "1080i50");
    EXPECT_EQ(store.movFPS(), "25");
    EXPECT_EQ(store.fieldOrder(), "TFF");
    EXPECT_TRUE(store.includeAudio());
    EXPECT_TRUE(store.sequential());
    EXPECT_FALSE(store.ignoreKey());
    EXPECT_FALSE(store.autoPlay());
    EXPECT_FALSE(store.loopPlay());
    EXPECT_FALSE(store.tgaInterlaced());
    EXPECT_FALSE(store.inheritedFromPython());
    EXPECT_FALSE(store.destinationBookmark().has_value());
    EXPECT_FALSE(store.contains(SettingsKey::format));
}

TEST_F(SettingsStoreTest, ValuesOfTheWrongKindReadAsDefaults)
{
    SettingsStore store(path());
    // Each key gets a value its getter cannot use: an unknown format name, a non-Boolean text, a
    // number where text is read, and text where bookmark bytes are read.
    store.setValue(SettingsKey::format, QStringLiteral("Betamax"));
    store.setValue(SettingsKey::includeAudio, QStringLiteral("maybe"));
    store.setValue(SettingsKey::standard, 42);
    store.setValue(SettingsKey::destinationBookmark, QStringLiteral("/not/data"));
    EXPECT_EQ(store.format(), OutputFormat::kahunaSWS);
    EXPECT_TRUE(store.includeAudio());
    EXPECT_EQ(store.standard(), "1080i50");
    EXPECT_FALSE(store.destinationBookmark().has_value());
}

TEST_F(SettingsStoreTest, ValuesSurviveANewStoreOnTheSameFile)
{
    // The path has a non-ASCII letter and a space, so the round trip shows that both survive the
    // bookmark encoding.
    const QByteArray bookmark = SettingsStore::bookmarkData(QStringLiteral("/tmp/Ørvane out"));
    {
        SettingsStore store(path());
        store.setFormat(OutputFormat::quicktime);
        store.setIncludeAudio(false);
        store.setSequential(false);
        store.setMovFPS(QStringLiteral("29.97"));
        store.setDestinationBookmark(bookmark);
        // Flushed before the store is destroyed, so the second store reads what was written.
        store.sync();
    }
    SettingsStore again(path());
    EXPECT_EQ(again.format(), OutputFormat::quicktime);
    EXPECT_FALSE(again.includeAudio());
    EXPECT_FALSE(again.sequential());
    EXPECT_EQ(again.movFPS(), "29.97");
    ASSERT_TRUE(again.destinationBookmark().has_value());
    EXPECT_EQ(SettingsStore::resolveBookmark(*again.destinationBookmark()), "/tmp/Ørvane out");
}

TEST_F(SettingsStoreTest, ChangedFiresOnlyOnRealChanges)
{
    {
        SettingsStore store(path());
        store.setIncludeAudio(true);
        store.sync();
    }
    // Re-read from disk, the Boolean is the text "true": writing true again is no change.
    SettingsStore store(path());
    QSignalSpy spy(&store, &SettingsStore::changed);
    store.setIncludeAudio(true);
    EXPECT_EQ(spy.count(), 0);

    store.setStandard(QStringLiteral("1080i50")); // equal to the default, but absent until now
    store.setStandard(QStringLiteral("1080i50"));
    store.setIncludeAudio(false);
    store.remove(SettingsKey::format); // absent already
    store.remove(SettingsKey::standard);
    // Three real changes: standard added, includeAudio flipped, standard removed. The repeated set
    // and the removal of the absent format key add none.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "standard");
    EXPECT_EQ(spy.at(1).at(0).toString(), "includeAudio");
    EXPECT_EQ(spy.at(2).at(0).toString(), "standard");
}

} // namespace
