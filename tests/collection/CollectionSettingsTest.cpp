/*
 * Checks that collection settings round-trip through a fresh temporary database. With nothing
 * stored, load gives default values, and save then load returns every compared field. A second
 * save leaves a single settings row, and a unit keeps the time it was first chosen across later
 * saves. When the collectionUnits table is missing, load names the table and falls back to
 * defaults, while save fails and writes nothing. Every load goes through loaded() and every
 * comparison through expectSame().
 */
#include "collection/CollectionSettings.h"
#include "TempDatabase.h"

#include <gtest/gtest.h>

namespace {

// EXPECT rather than ASSERT, so a failed load is reported with its error text and the settings are
// still returned for the field comparison.
CollectionSettings loaded(Connection& connection)
{
    CollectionSettings settings;
    settings.enabled = false; // a leftover the load must not keep
    // A fake code that would survive if load appended to unitCodes instead of replacing it.
    settings.unitCodes = {QStringLiteral("leftover")};
    QString error;
    EXPECT_TRUE(CollectionSettings::load(connection, &settings, &error)) << error.toStdString();
    return settings;
}

// chosenAt is not compared here; the test that depends on it checks it directly.
void expectSame(const CollectionSettings& actual, const CollectionSettings& expected)
{
    EXPECT_EQ(actual.enabled, expected.enabled);
    EXPECT_EQ(actual.intervalMinutes, expected.intervalMinutes);
    EXPECT_EQ(actual.overlapSeconds, expected.overlapSeconds);
    EXPECT_EQ(actual.firstDays, expected.firstDays);
    EXPECT_EQ(actual.staleMinutes, expected.staleMinutes);
    EXPECT_EQ(actual.unitCodes, expected.unitCodes);
}

TEST(CollectionSettingsTest, NothingStoredGivesTheDefaults)
{
    TempDatabase database;
    expectSame(loaded(database.connection()), CollectionSettings());
}

TEST(CollectionSettingsTest, SavedSettingsComeBackAndASecondSaveReplacesTheFirst)
{
    TempDatabase database;
    CollectionSettings first;
    first.enabled = false;
    first.intervalMinutes = 1;
    first.overlapSeconds = 0;
    first.firstDays = 365;
    first.staleMinutes = 90;
    // A code with a quote goes in as a value, not as text of the statement.
    first.unitCodes = {QStringLiteral("A1"), QStringLiteral("B'2")};
    QString error;
    ASSERT_TRUE(first.save(database.connection(), &error)) << error.toStdString();
    expectSame(loaded(database.connection()), first);

    CollectionSettings second;
    second.intervalMinutes = 1440;
    second.unitCodes = {QStringLiteral("C3")};
    ASSERT_TRUE(second.save(database.connection(), &error)) << error.toStdString();
    expectSame(loaded(database.connection()), second);
    // Two saves must leave exactly one row, so the second save replaces the first instead of
    // adding to it.
    EXPECT_EQ(QueryRows(database.connection(),
                        QStringLiteral("SELECT COUNT(*) AS cnt FROM collectionSettings")),
              QStringList{QStringLiteral("1")});
}

TEST(CollectionSettingsTest, AUnitKeepsTheTimeItWasFirstChosen)
{
    TempDatabase database;
    // A unit chosen at 1000 ms since the epoch, which load must expose in chosenAt as that same
    // instant.
    database.exec(QStringLiteral("INSERT INTO collectionUnits VALUES ('A1', 1000)"));
    CollectionSettings settings = loaded(database.connection());
    ASSERT_EQ(settings.chosenAt.value(QStringLiteral("A1")).toMSecsSinceEpoch(), 1000);

    // Adding B2 and saving must keep A1 at 1000 and stamp B2 with a time no earlier than the
    // moment just before the save.
    settings.unitCodes << QStringLiteral("B2");
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QString error;
    ASSERT_TRUE(settings.save(database.connection(), &error)) << error.toStdString();
    const CollectionSettings saved = loaded(database.connection());
    EXPECT_EQ(saved.chosenAt.value(QStringLiteral("A1")).toMSecsSinceEpoch(), 1000);
    EXPECT_GE(saved.chosenAt.value(QStringLiteral("B2")), before);
}

TEST(CollectionSettingsTest, UnreadableTablesSayWhyAndGiveTheDefaults)
{
    TempDatabase database;
    // With collectionUnits gone, load must fail, name the table in its error and reset the
    // leftover code to the defaults.
    database.exec(QStringLiteral("DROP TABLE collectionUnits"));
    CollectionSettings settings;
    settings.unitCodes = {QStringLiteral("leftover")};
    QString error;
    EXPECT_FALSE(CollectionSettings::load(database.connection(), &settings, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("collectionUnits"))) << error.toStdString();
    expectSame(settings, CollectionSettings());
    CollectionSettings changed;
    changed.intervalMinutes = 3;
    changed.unitCodes = {QStringLiteral("A1")};
    // The same missing table makes save fail as well.
    EXPECT_FALSE(changed.save(database.connection(), &error));
    // Nothing half-saved: the settings row stays as it was.
    EXPECT_EQ(QueryRows(database.connection(),
                        QStringLiteral("SELECT COUNT(*) AS cnt FROM collectionSettings")),
              QStringList{QStringLiteral("0")});
}

} // namespace
