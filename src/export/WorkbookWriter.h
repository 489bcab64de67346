#pragma once

#include <QString>

class Connection;
class Progress;

// The texts above the table of a workbook; the caller builds them.
struct WorkbookHeading {
    QString title;       // A1
    QString chooserLine; // A2 of the summary reports ("Товар:  <Все>"); unused for registrations
};

struct WorkbookResult {
    QString error; // Russian text for the user; empty when the file was saved
    bool ok() const { return error.isEmpty(); }
};

namespace WorkbookLimits {

inline constexpr qint64 kSheetRows = 1048576;
// Title, date line, empty row, header row, end row and the row of the active cell below it.
inline constexpr qint64 kRegsLayoutRows = 6;
inline constexpr qint64 kMaxRegsRows = kSheetRows - kRegsLayoutRows;

// Empty when a registrations list of `rows` rows fits one worksheet; otherwise the refusal
// naming the limit.
QString RegsRowLimitError(qint64 rows);

} // namespace WorkbookLimits

// One worksheet with the registrations list (reportTable, columns A..K): title in row 1, the
// date line in row 2, headers in row 4, data from row 5, then "Конец документа". The file is
// written under a temporary name in the target folder and renamed over fileName only when
// complete, so a failure leaves any previous file as it was. Refuses a list longer than
// WorkbookLimits::kMaxRegsRows before writing anything.
WorkbookResult WriteRegsWorkbook(Connection& connection, const QString& fileName,
                                 const WorkbookHeading& heading, Progress& progress);

// The goods report (reportGoods, columns A..G, one row per operator) with the chooser line
// in row 2, headers in row 5 and data from row 6.
WorkbookResult WriteGoodsReportWorkbook(Connection& connection, const QString& fileName,
                                        const WorkbookHeading& heading, Progress& progress);

// The operator report (reportOperators, one row per goods item), laid out as the goods report.
WorkbookResult WriteOperatorReportWorkbook(Connection& connection, const QString& fileName,
                                           const WorkbookHeading& heading, Progress& progress);
