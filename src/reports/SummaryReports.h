#pragma once

#include "storage/Outcome.h"
#include "storage/TableHalves.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class Connection;
class Progress;
class TableList;

namespace GroupStatistics {
class Accumulator;
}

// What a summary report leaves besides its rows: how many it wrote and its footer line. After
// a fault (the database's text) or a stop the report table is left empty.
struct SummaryReportResult : Outcome {
    qint64 rows = 0;
    QString totalLabel;    // "Итого:"
    QString totalWeight;   // kilogram text of the grams of every row
    QString totalQuantity; // registrations of every row, in decimal digits
    QString totalHours;    // work time of every row in hours
    // What the rows cover, for a line under the report (not part of its rows or files):
    // "Учтено N из M регистраций; K — товары не из справочника", M counting the registrations
    // of the chosen one, if any.
    QString coverage;
};

// The operator report: reportOperators refilled with one row per goods item of the goods
// catalogue (in the goods list's present order, whatever its filter) that has registrations,
// of one operator or of all, then a row for the registrations without a goods code.
// chooserText picks the operator: the first one of the operators list whose name is exactly
// that text; any other text ("<Все>", a blank, a name nobody has) takes all operators. Items
// with an empty code are passed over; registrations whose goods code is not empty and in no
// catalogue row count nowhere. The progress has one step per goods catalogue item.
SummaryReportResult BuildOperatorReport(Connection& connection, const TableList& goods,
                                        const TableList& operators, const QString& chooserText,
                                        Progress& progress);

// The goods report, the same with the roles swapped: reportGoods refilled with one row per
// operator of the catalogue (operators list order), of one chosen goods item (the first one
// of the goods list named chooserText) or of all, then the registrations without an operator
// code. The progress has one step per operator of the catalogue.
SummaryReportResult BuildGoodsReport(Connection& connection, const TableList& goods,
                                     const TableList& operators, const QString& chooserText,
                                     Progress& progress);

// Where a report's registrations come from, apart from reportTable: the source adds every
// registration of `chosenCode` (all when none; NULL reads as an empty code) to the group of its
// other code, `groupOf` giving none for a code the report does not show, in the order a
// download gives them, and counts them all in `scanned`. A fault leaves its text in `error`.
enum class ReportRole { Operator, Goods };
using FeedStatus = TableHalves::Status;
using GroupLookup = std::function<GroupStatistics::Accumulator*(std::string_view code)>;
using RegistrationFeed =
    std::function<FeedStatus(const std::optional<std::string>& chosenCode,
                             const GroupLookup& groupOf, qint64* scanned, QString* error)>;

// The report of `role` filled from `feed` exactly as from reportTable.
SummaryReportResult BuildSummaryReport(ReportRole role, Connection& connection,
                                       const TableList& goods, const TableList& operators,
                                       const QString& chooserText, Progress& progress,
                                       const RegistrationFeed& feed);
