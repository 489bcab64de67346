#pragma once

#include "storage/Outcome.h"

#include <QString>

#include <cstddef>

class Connection;
class Progress;

// The texts above the table of a workbook; the caller builds them.
struct WorkbookHeading {
    QString title;       // A1
    QString chooserLine; // A2 of the summary reports ("Товар:  <Все>"); unused for registrations
};

// After a fault or a stop the temporary file is gone and an earlier file stays as it was.
struct WorkbookResult : Outcome {
    // Cells whose text was longer than a worksheet cell holds and was cut to its limit.
    qint64 cutCells = 0;

    // A workbook given up, for the reason in the user's words.
    static WorkbookResult failure(const QString& error)
    {
        WorkbookResult result;
        result.error = error;
        return result;
    }
};

namespace WorkbookLimits {

inline constexpr qint64 kSheetRows = 1048576;
// Title, date line, empty row, header row, end row and the row of the active cell below it.
inline constexpr qint64 kRegsLayoutRows = 6;
inline constexpr qint64 kMaxRegsRows = kSheetRows - kRegsLayoutRows;
// Characters (UTF-16 units) one cell holds.
inline constexpr int kCellCharacters = 32767;

// The length in bytes of the longest start of a UTF-8 text that a cell holds: the whole
// text when it fits, otherwise cut before the character that would pass the limit.
std::size_t CellTextBytes(const char* text, std::size_t bytes);

// Empty when a registrations list of `rows` rows fits one worksheet; otherwise the refusal
// naming the limit.
QString RegsRowLimitError(qint64 rows);

} // namespace WorkbookLimits

// One worksheet with the registrations list (reportTable, columns A..K): title in row 1, the
// date line in row 2, headers in row 4, data from row 5, then "Конец документа". The file is
// written under a temporary name in the target folder and renamed over fileName only when
// complete, so a failure leaves any previous file as it was. Refuses a list longer than
// WorkbookLimits::kMaxRegsRows before writing anything. A text longer than a cell holds is
// cut at the limit and counted. The progress covers the rows ("Сохранение данных в
// Excel...") and then the compression of the file ("Сжатие файла..."), which runs on a
// thread of its own while the window keeps answering; a stop there ends the job at once and
// leaves that thread to finish a file nobody will see.
WorkbookResult WriteRegsWorkbook(Connection& connection, const QString& fileName,
                                 const WorkbookHeading& heading, Progress& progress);

// The goods report (reportGoods, columns A..G, one row per operator) with the chooser line
// in row 2, headers in row 5 and data from row 6.
WorkbookResult WriteGoodsReportWorkbook(Connection& connection, const QString& fileName,
                                        const WorkbookHeading& heading, Progress& progress);

// The operator report (reportOperators, one row per goods item), laid out as the goods report.
WorkbookResult WriteOperatorReportWorkbook(Connection& connection, const QString& fileName,
                                           const WorkbookHeading& heading, Progress& progress);
