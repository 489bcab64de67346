#include "storage/Database.h"

#include "storage/Connection.h"
#include "storage/DatabaseErrors.h"
#include "storage/IntegrityCheck.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>

const TableStatement kTableStatements[7] = {
    {"packTable",
     "CREATE TABLE packTable (id INTEGER PRIMARY KEY, isDefault INTEGER, code TEXT, name TEXT, "
     "nameLowerCase TEXT, minGr TEXT, maxGr TEXT, tareGr TEXT)",
     -1},
    {"operatorTable",
     "CREATE TABLE operatorTable (id INTEGER PRIMARY KEY, code TEXT, name TEXT, pin TEXT)", -2},
    {"reportTable",
     "CREATE TABLE reportTable (id INTEGER PRIMARY KEY, regId INTEGER, number INTEGER, datetime "
     "TEXT, scalesCode TEXT, operatorCode TEXT, operatorName TEXT, packCode TEXT, packName TEXT, "
     "weightGr INTEGER, minGr INTEGER, maxGr INTEGER, tareGr INTEGER, weightKg TEXT, minKg TEXT, "
     "maxKg TEXT, tareKg TEXT)",
     -3},
    {"scales",
     "CREATE TABLE scales (id INTEGER PRIMARY KEY, used INTEGER, usedForRegs INTEGER, connection "
     "TEXT, name TEXT, lastDate TEXT, scalesCode TEXT, activeGoods TEXT, lastRegsDate TEXT, "
     "regsStatus TEXT, isOnline TEXT)",
     -4},
    {"reportScales",
     "CREATE TABLE reportScales (id INTEGER PRIMARY KEY, scalesCode TEXT, name TEXT, sumWeight "
     "TEXT, sumHours TEXT, percentDownweight TEXT, percentUpweight TEXT)",
     -6},
    {"reportOperators",
     "CREATE TABLE reportOperators (id INTEGER PRIMARY KEY, packCode TEXT, packName TEXT, "
     "sumWeight TEXT, quantity TEXT, averageWeight TEXT, percentDownweight TEXT, percentUpweight "
     "TEXT, sumHours TEXT, minutesPerReg TEXT)",
     -7},
    {"reportGoods",
     "CREATE TABLE reportGoods (id INTEGER PRIMARY KEY, operatorCode TEXT, operatorName TEXT, "
     "sumWeight TEXT, quantity TEXT, averageWeight TEXT, percentDownweight TEXT, percentUpweight "
     "TEXT, sumHours TEXT, minutesPerReg TEXT)",
     -8},
};

// Tables beyond the seven, for what the console keeps of its own: their steps follow the
// seven and leave the outcome alone; a table they could not make shows up as a fault of the
// command that uses it.
const TableStatement kOwnTableStatements[4] = {
    {"packNominal", "CREATE TABLE packNominal (code TEXT PRIMARY KEY, nominalGr INTEGER)", 0},
    {"archiveSettings",
     "CREATE TABLE archiveSettings (id INTEGER PRIMARY KEY, onServer INTEGER, host TEXT, port "
     "INTEGER, databaseName TEXT, userName TEXT)",
     0},
    // What the collector is to do; the registry's own columns stay as they are.
    {"collectionSettings",
     "CREATE TABLE collectionSettings (id INTEGER PRIMARY KEY, enabled INTEGER, intervalMinutes "
     "INTEGER, overlapSeconds INTEGER, firstDays INTEGER, staleMinutes INTEGER)",
     0},
    {"collectionUnits",
     "CREATE TABLE collectionUnits (scalesCode TEXT PRIMARY KEY, chosenMs INTEGER)", 0},
};

namespace {

// One table's step: the existence test, then the creation when missing.
bool ensureTable(QSqlDatabase& db, const TableStatement& table)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) AS cnt FROM sqlite_master "
                                      "WHERE type='table' AND lower(name)=lower(:name)"))) {
        return false;
    }
    query.bindValue(QStringLiteral(":name"), QString::fromLatin1(table.name));
    if (!query.exec() || !query.next()) {
        return false;
    }
    if (query.value(0).toInt() != 0) {
        return true;
    }
    return query.exec(QString::fromLatin1(table.createSql));
}

int runSteps(QSqlDatabase& db)
{
    // A failed packTable step skips all later steps, a failed operatorTable step the five
    // after it; failures of the last five do not stop the ones that follow.
    if (!ensureTable(db, kTableStatements[0])) {
        return kTableStatements[0].failureOutcome;
    }
    if (!ensureTable(db, kTableStatements[1])) {
        return kTableStatements[1].failureOutcome;
    }
    int outcome = 0;
    for (int index = 2; index < 7; ++index) {
        if (!ensureTable(db, kTableStatements[index])) {
            outcome = kTableStatements[index].failureOutcome;
        }
    }
    return outcome;
}

// A file with pages whose schema holds nothing has lost its schema page, not its tables:
// making them afresh would write over what a recovery could still read. Only a file that was
// empty (the program has just made it) gets its tables from nothing. A file that cannot be
// read at all is left to the steps, whose faults the start-up reports.
bool lostItsSchema(QSqlDatabase& db, qint64 bytesBefore)
{
    if (bytesBefore == 0) {
        return false;
    }
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT COUNT(*) AS cnt FROM sqlite_master")) &&
           query.next() && query.value(0).toLongLong() == 0;
}

} // namespace

SchemaResult EnsureSchema(const QString& folder)
{
    SchemaResult result;
    const QString connectionName = QStringLiteral("schema-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        const QString path = folder + QString::fromLatin1(Connection::kFileName);
        const qint64 bytesBefore = QFileInfo(path).size();
        db.setDatabaseName(path);
        db.setConnectOptions(QString::fromLatin1(Connection::kConnectOptions));
        if (!db.open()) {
            result.openError = DatabaseErrors::describe(db.lastError(), path);
        } else if (lostItsSchema(db, bytesBefore)) {
            result.openError = DatabaseErrors::describe(
                SQLITE_CORRUPT, IntegrityCheck::NoSchemaFindings(bytesBefore), path);
            db.close();
        } else {
            result.opened = true;
            result.outcome = runSteps(db);
            for (const TableStatement& table : kOwnTableStatements) {
                ensureTable(db, table);
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}
