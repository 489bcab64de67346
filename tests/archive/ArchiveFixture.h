#pragma once

#include "LocalZone.h"
#include "QuietProgress.h"
#include "TempDatabase.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveImport.h"
#include "archive/ArchiveTime.h"
#include "text/TimeStamps.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// One weighing as a unit's document gives it.
struct Weighing {
    int regId;
    QString unit;
    QString datetime; // the unit's text
    int weightGr = 1000;
    QString packName = QStringLiteral("Сахар \"Белый\"\tпесок");
};

// A local date and time as the units write it.
inline QString unitTime(const QDate& date, int hour, int extraSeconds = 0)
{
    return QDateTime(date, QTime(hour, 0))
        .addSecs(extraSeconds)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The archive's key of a "yyyy-MM-dd HH:mm:ss" text: its wall-clock time counted as UTC.
inline qint64 WallClockKey(const char* text)
{
    const QDateTime shown =
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QDateTime(shown.date(), shown.time(), Qt::UTC).toMSecsSinceEpoch();
}

// A row of an archive of version 1, as a console in `zone` wrote it: keyed by the instant the
// text names there, the text kept only where that instant's local text is another.
struct VersionOneRow {
    int regId;
    QString datetime;
    const char* zone;

    qint64 ms() const
    {
        const LocalZone local(zone);
        return TimeStamps::TimeStamp(datetime).value_or(ArchiveTime::kNoTime);
    }
    QVariant rawDate() const
    {
        const qint64 key = ms();
        const LocalZone local(zone);
        const bool givesBack =
            key != ArchiveTime::kNoTime && QDateTime::fromMSecsSinceEpoch(key).toString(
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss")) == datetime;
        return givesBack ? QVariant() : QVariant(datetime);
    }
};

// A console's data folder with its database, registration documents and archive file.
class ArchiveConsole {
public:
    Connection& connection() { return m_database.connection(); }
    QString folder() const { return m_database.folder(); }
    QString archivePath() const { return ArchiveFile::path(folder()); }

    // Writes the weighings as the next registration document of the folder.
    void writeDocument(const QList<Weighing>& weighings)
    {
        QByteArray text = "{\"reportTable\": [";
        for (const Weighing& item : weighings) {
            text += (text.endsWith('[') ? "" : ", ") +
                    QStringLiteral("{\"id\": %1, \"number\": %2, \"datetime\": \"%3\", "
                                   "\"scalesCode\": \"%4\", \"operatorCode\": \"7\", "
                                   "\"operatorName\": \"Иванова\", \"packCode\": \"101\", "
                                   "\"packName\": \"%5\", \"weightGr\": %6, \"minGr\": 990, "
                                   "\"maxGr\": 1010, \"tareGr\": 5}")
                        .arg(item.regId)
                        .arg(item.regId + 1000)
                        .arg(item.datetime, item.unit,
                             QString(item.packName)
                                 .replace(QLatin1Char('"'), QStringLiteral("\\\""))
                                 .replace(QLatin1Char('\t'), QStringLiteral("\\t")))
                        .arg(item.weightGr)
                        .toUtf8();
        }
        QFile file(folder() + QStringLiteral("reg%1.json").arg(++m_documents));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text + "]}\n");
    }

    void removeDocuments()
    {
        for (const QString& name : RegistrationDocuments(folder())) {
            QFile::remove(folder() + name);
        }
    }

    ArchiveImportResult import(ArchiveTarget::Kind kind = ArchiveTarget::Embedded)
    {
        QString error;
        EXPECT_TRUE(ArchiveFile::Ensure(folder(), &error)) << error.toStdString();
        return ImportWithArchive(connection(), folder(), m_progress,
                                 ArchiveTarget{kind, archivePath()});
    }

    // reportTable's rows, every column but the key, sorted: the same rows whatever their order.
    QStringList reportRows()
    {
        QStringList rows = QueryRows(
            connection(),
            QStringLiteral("SELECT regId, number, datetime, scalesCode, operatorCode, "
                           "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr, "
                           "weightKg, minKg, maxKg, tareKg FROM reportTable"));
        rows.sort();
        return rows;
    }

    qint64 archiveCount(const char* table = "registrations")
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        qint64 count = -1;
        {
            db.setDatabaseName(archivePath());
            db.open();
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))) &&
                query.next()) {
                count = query.value(0).toLongLong();
            }
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return count;
    }

    TempDatabase m_database;
    QuietProgress m_progress;
    int m_documents = 0;
};

class ArchiveFixture : public ::testing::Test, public ArchiveConsole {};
