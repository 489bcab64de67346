#pragma once

#include "storage/Outcome.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class Connection;
struct sqlite3;
class Progress;
struct RawRegistration;

// The registrations a report asks of the archive: a period of whole local days and the units
// (their codes), or every unit when none is named; in the order a download of them would
// give: unit by unit as the registry lists them (`unitOrder`; units it does not list last, by
// code), each unit's in time order. The reports' work times follow that order.
struct ArchiveQuery {
    qint64 fromMs = 0; // first millisecond of the first day
    qint64 toMs = 0;   // first millisecond after the last day
    QStringList scalesCodes;
    QStringList unitOrder;

    static ArchiveQuery forDates(const QDate& start, const QDate& end,
                                 const QStringList& scalesCodes, const QStringList& unitOrder = {});

    // The statement's parts with numbered parameters written `mark`N ("?" for SQLite, "$" for
    // PostgreSQL): 1 and 2 the period, then `scalesCodes`, then (for the order) `unitOrder`.
    QByteArray condition(char mark) const;
    QByteArray order(char mark) const;
};

// After a fault or a stop reportTable is left empty.
struct ArchiveLoadResult : Outcome {
    qint64 stored = 0;
};

// Hands each registration of a query to `sink` in time order (then unit, then regId),
// stopping when the sink says false; false with the reason when the source fails.
using ArchiveRows =
    std::function<bool(const std::function<bool(const RawRegistration&)>& sink, QString* error)>;

// Fills reportTable anew with the rows of `source`, `expected` of them, as an import fills
// it: the same texts and kilograms, one transaction, emptied after a fault or a stop.
ArchiveLoadResult FillReportFromArchive(Connection& connection, Progress& progress, qint64 expected,
                                        const ArchiveRows& source);

// The same out of the embedded archive file (checked by ArchiveFile::Ensure).
ArchiveLoadResult LoadFromArchiveFile(Connection& connection, const QString& archivePath,
                                      const ArchiveQuery& query, Progress& progress);

// Hands `row` at most `limit` registrations of a unit from `fromMs` up to `toMs` in the archive
// file `db`, in time order, from the `offset`th on: a page of the list of a long period.
bool ReadUnitDayFromFile(sqlite3* db, const std::string& unit, qint64 fromMs, qint64 toMs,
                         qint64 offset, int limit,
                         const std::function<void(const RawRegistration&)>& row);
