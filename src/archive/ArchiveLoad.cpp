/*
 * Builds reportTable from archived weighings. ArchiveQuery turns a period and unit codes into SQL
 * text whose parameter numbers bindQuery fills in the same order. LoadFromArchiveFile counts the
 * matching rows to size the bar, then gives FillReportFromArchive a row source, which feeds a
 * RegistrationTableWriter until the rows end, the user stops or a write fails. ReadUnitDayFromFile
 * reads one unit's rows a page at a time from an archive connection.
 */
#include "archive/ArchiveLoad.h"

#include "archive/ArchiveRegistration.h"
#include "archive/ArchiveTime.h"
#include "archive/AttachedArchive.h"
#include "registrations/RawRegistration.h"
#include "registrations/RegistrationTableWriter.h"
#include "storage/Connection.h"
#include "storage/DatabaseErrors.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"

#include <QDate>

namespace {

// The embedded archive's rows of a query, with the units' codes bound after the period.
QByteArray selection(const char* columns, const ArchiveQuery& query, bool ordered)
{
    return QByteArrayLiteral("SELECT ") + columns + " FROM archive.registrations" +
           query.condition('?') + (ordered ? query.order('?') : QByteArray());
}

// Parameters ?1 and ?2 are the period. The unit codes follow from ?3, and the ordering codes come
// after them, matching the numbers condition and order write. The bytes are bound without a copy,
// so `texts` must outlive the stepping.
void bindQuery(sqlite3_stmt* statement, const ArchiveQuery& query, bool ordered,
               QList<QByteArray>* texts)
{
    sqlite3_bind_int64(statement, 1, query.fromMs);
    sqlite3_bind_int64(statement, 2, query.toMs);
    const QStringList codes = query.scalesCodes + (ordered ? query.unitOrder : QStringList());
    for (qsizetype index = 0; index < codes.size(); ++index) {
        texts->append(codes[index].toUtf8());
        sqlite3_bind_text(statement, static_cast<int>(index + 3), texts->last().constData(),
                          static_cast<int>(texts->last().size()), SQLITE_STATIC);
    }
}

} // namespace

ArchiveQuery ArchiveQuery::forDates(const QDate& start, const QDate& end,
                                    const QStringList& scalesCodes, const QStringList& unitOrder)
{
    ArchiveQuery query;
    query.fromMs = ArchiveTime::midnight(start);
    // Midnight of the day after `end` closes a half-open range, so every weighing on `end` itself
    // is included.
    query.toMs = ArchiveTime::midnight(end.addDays(1));
    query.scalesCodes = scalesCodes;
    query.unitOrder = unitOrder;
    return query;
}

QByteArray ArchiveQuery::condition(char mark) const
{
    QByteArray sql = QByteArrayLiteral(" WHERE ms >= ") + mark + "1 AND ms < " + mark + "2";
    if (!scalesCodes.isEmpty()) {
        sql += " AND scalesCode IN (";
        for (qsizetype index = 0; index < scalesCodes.size(); ++index) {
            // For two codes the clause is " WHERE ms >= ?1 AND ms < ?2 AND scalesCode IN (?3,
            // ?4)".
            sql += (index > 0 ? ", " : "") + QByteArray(1, mark) + QByteArray::number(index + 3);
        }
        sql += ")";
    }
    return sql;
}

QByteArray ArchiveQuery::order(char mark) const
{
    QByteArray sql = " ORDER BY ";
    if (!unitOrder.isEmpty()) {
        sql += "CASE scalesCode";
        const qsizetype first = 3 + scalesCodes.size();
        for (qsizetype index = 0; index < unitOrder.size(); ++index) {
            sql += " WHEN " + QByteArray(1, mark) + QByteArray::number(first + index) + " THEN " +
                   QByteArray::number(index);
        }
        // With scalesCodes {A, B} and unitOrder {B}, the clause is "CASE scalesCode WHEN ?5 THEN 0
        // ELSE 1 END": the listed units sort first, in list order, and all others share the last
        // place.
        sql += " ELSE " + QByteArray::number(unitOrder.size()) + " END, ";
    }
    return sql + "scalesCode, ms, regId";
}

ArchiveLoadResult FillReportFromArchive(Connection& connection, Progress& progress, qint64 expected,
                                        const ArchiveRows& source)
{
    ArchiveLoadResult result;
    // The bar's maximum is an int, so a count above INT_MAX is clipped to it.
    progress.BeginProgress(static_cast<int>(qMin<qint64>(expected, INT_MAX)),
                           QStringLiteral("Загрузка регистраций из архива..."));
    RegistrationTableWriter writer(connection);
    bool ok = writer.start([&progress] { progress.AdvanceProgress(0); });
    QString sourceError;
    if (ok) {
        // The sink returns false to stop the source after a stop or a failed insert. The source
        // then reports success, so the cancelled flag and the writer's own fault decide the
        // outcome.
        ok = source(
                 [&](const RawRegistration& registration) {
                     if (progress.Cancelled()) {
                         result.cancelled = true;
                         return false;
                     }
                     if (!writer.insert(registration)) {
                         return false;
                     }
                     ++result.stored;
                     progress.StepProgress();
                     return true;
                 },
                 &sourceError) &&
             !result.cancelled && !writer.failedAlready();
    }
    if (ok && writer.commit()) {
        progress.EndProgress();
        return result;
    }
    // Nothing is kept after a failure or a stop: the writer's rows are abandoned and the count is
    // set to zero. A stop carries no error, and otherwise the writer's fault is reported before
    // the source's.
    writer.abandon();
    result.stored = 0;
    if (!result.cancelled) {
        result.error = !writer.error().isEmpty() ? writer.error() : sourceError;
    }
    progress.EndProgress();
    return result;
}

namespace {

// In the order ArchiveRegistration reads them.
constexpr const char* kRowColumns = "regId, number, rawDate, ms, scalesCode, operatorCode, "
                                    "operatorName, packCode, packName, weightGr, minGr, maxGr, "
                                    "tareGr";

// Columns are read in kRowColumns order. One ArchiveRegistration is reused for every row, so the
// returned reference holds only until the next call.
const RawRegistration& readRow(sqlite3_stmt* row, ArchiveRegistration& registration)
{
    for (int column = 0; column < ArchiveRegistration::kColumns; ++column) {
        if (ArchiveRegistration::isNumber(column)) {
            registration.setNumber(column, sqlite3_column_int64(row, column));
        } else {
            registration.setText(column, ColumnText(row, column),
                                 sqlite3_column_type(row, column) == SQLITE_NULL);
        }
    }
    return registration.get();
}

} // namespace

// Reads straight from the archive file's own registrations table. The ms, regId order keeps pages
// of `limit` rows at `offset` steady from call to call. It is false only when preparing or
// stepping fails, and the callback cannot stop it.
bool ReadUnitDayFromFile(sqlite3* db, const std::string& unit, qint64 fromMs, qint64 toMs,
                         qint64 offset, int limit,
                         const std::function<void(const RawRegistration&)>& row)
{
    const std::string sql = std::string("SELECT ") + kRowColumns +
                            " FROM registrations WHERE ms >= ?1 AND ms < ?2 AND scalesCode = ?3 "
                            "ORDER BY ms, regId LIMIT ?4 OFFSET ?5";
    SqliteStatement select(db, sql.c_str());
    if (!select) {
        return false;
    }
    sqlite3_stmt* statement = select.get();
    sqlite3_bind_int64(statement, 1, fromMs);
    sqlite3_bind_int64(statement, 2, toMs);
    sqlite3_bind_text(statement, 3, unit.data(), static_cast<int>(unit.size()), SQLITE_STATIC);
    sqlite3_bind_int(statement, 4, limit);
    sqlite3_bind_int64(statement, 5, offset);
    ArchiveRegistration registration;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        row(readRow(statement, registration));
    }
    return status == SQLITE_DONE;
}

ArchiveLoadResult LoadFromArchiveFile(Connection& connection, const QString& archivePath,
                                      const ArchiveQuery& query, Progress& progress)
{
    // The lease holds the connection for the whole load. The queries name archive.registrations,
    // so they read through the attached archive file.
    const Connection::Lease lease = connection.lease();
    sqlite3* db = lease.get();
    const AttachedArchive archive(db, archivePath);
    const auto fault = [&] {
        ArchiveLoadResult failed;
        failed.error = DatabaseErrors::describe(db, archivePath);
        return failed;
    };
    if (!archive.attached()) {
        return fault();
    }
    // This count runs first and only sizes the bar: the rows themselves are counted again as they
    // are stored.
    qint64 expected = 0;
    {
        SqliteStatement count(db, selection("count(*)", query, false).constData());
        if (!count) {
            return fault();
        }
        QList<QByteArray> bound;
        bindQuery(count.get(), query, false, &bound);
        if (sqlite3_step(count.get()) != SQLITE_ROW) {
            return fault();
        }
        expected = sqlite3_column_int64(count.get(), 0);
    }
    const QByteArray rowsSql = selection(kRowColumns, query, true);
    // This lambda is called inside FillReportFromArchive, while the lease and the attachment it
    // captures by reference are still held.
    const ArchiveRows rows = [&](const std::function<bool(const RawRegistration&)>& sink,
                                 QString* error) {
        SqliteStatement select(db, rowsSql.constData());
        if (!select) {
            *error = fault().error;
            return false;
        }
        QList<QByteArray> bound;
        bindQuery(select.get(), query, true, &bound);
        ArchiveRegistration registration;
        int status = SQLITE_ROW;
        while ((status = sqlite3_step(select.get())) == SQLITE_ROW) {
            if (!sink(readRow(select.get(), registration))) {
                // A stop asked for by the sink is not a read fault; FillReportFromArchive tells a
                // stop from a failure by its own flags.
                return true;
            }
        }
        if (status != SQLITE_DONE) {
            *error = fault().error;
            return false;
        }
        return true;
    };
    return FillReportFromArchive(connection, progress, expected, rows);
}
