#pragma once

#include "storage/Outcome.h"

#include <QString>

class Connection;
class RegistrationPages;
class Progress;

// The outcome of one JSON export: a fault reads "Не удалось сохранить файл \"…\": <reason>".
// After a fault or a stop the temporary file is gone and an earlier file stays as it was.
using JsonExportResult = Outcome;

// Rows gathered before each write to the file; the document does not depend on them.
constexpr int kRegsJsonChunkRows = 100000;
constexpr int kSummaryJsonChunkRows = 50000;

// The registrations (reportTable in key order) as the array "reportTable": id (from regId),
// datetime, scalesCode, operatorCode, packCode, weightGr, minGr, maxGr, tareGr.
//
// Every writer lays the document out with two-space steps and CR LF line ends, encodes it in
// Windows-1251 ('?' for characters the code page lacks) and streams it: rows are read
// forward-only and written chunkRows at a time. The document goes to a temporary file in the
// target folder that replaces fileName only once it is complete; on failure the temporary
// file is removed and an earlier file of that name stays as it was. Progress: one step per
// row between BeginProgress and EndProgress (also on failure); the pages are not locked here.
JsonExportResult WriteRegsJson(Connection& connection, const QString& fileName, Progress& progress,
                               int chunkRows = kRegsJsonChunkRows);
// The same document of the registrations of `pages` (a long period read from the archive),
// byte for byte what it is once they are copied into reportTable, read `chunkRows` at a time.
JsonExportResult WriteRegsJson(Connection& connection, RegistrationPages& pages,
                               const QString& fileName, Progress& progress,
                               int chunkRows = kRegsJsonChunkRows);

// The goods report (reportGoods) as the array "packTable": operatorCode, operatorName,
// sumWeight, quantity, averageWeight, percentDownweight, percentUpweight, texts as stored.
JsonExportResult WriteGoodsReportJson(Connection& connection, const QString& fileName,
                                      Progress& progress, int chunkRows = kSummaryJsonChunkRows);

// The operator report (reportOperators) as the array "operatorTable": packCode, packName,
// sumWeight, quantity, averageWeight, percentDownweight, percentUpweight, texts as stored.
JsonExportResult WriteOperatorReportJson(Connection& connection, const QString& fileName,
                                         Progress& progress, int chunkRows = kSummaryJsonChunkRows);
