#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

// Another program holding the database file, as a sqlite3 shell in the middle of a
// transaction does: an exclusive lock from a connection of its own, for as long as this lives.
class OtherProgramLock {
public:
    explicit OtherProgramLock(const QString& databasePath)
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        other.setDatabaseName(databasePath);
        EXPECT_TRUE(other.open());
        EXPECT_TRUE(QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }
    ~OtherProgramLock()
    {
        {
            QSqlDatabase other = QSqlDatabase::database(kName, false);
            QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }
    OtherProgramLock(const OtherProgramLock&) = delete;
    OtherProgramLock& operator=(const OtherProgramLock&) = delete;

private:
    static inline const QString kName = QStringLiteral("other program");
};
