/*
 * Orders the day summaries of the queried units the way a download would give their registrations,
 * and from those rows counts registrations or builds the operator and goods summary reports
 * without loading any registration. InDownloadOrder is the shared first step. Count sums the
 * figures of its goods rows. Build hands BuildSummaryReport a feed that, for each chosen code,
 * walks the ordered rows and appends the matching rows' figures to the report's groups.
 */
#include "archive/ArchiveReports.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace ArchiveReports {

std::vector<const DaySummary::Row*> InDownloadOrder(const std::vector<DaySummary::Row>& rows,
                                                    const ArchiveQuery& query)
{
    // Each unit code's position in the query's order; try_emplace keeps the first position when a
    // code is listed twice.
    std::unordered_map<std::string, qsizetype> rank;
    for (qsizetype index = 0; index < query.unitOrder.size(); ++index) {
        rank.try_emplace(query.unitOrder[index].toStdString(), index);
    }
    // An empty set of scales codes means every unit is asked for (see the test below).
    std::unordered_set<std::string> asked;
    for (const QString& code : query.scalesCodes) {
        asked.insert(code.toStdString());
    }
    // Each unit's place, worked out once per unit rather than at every comparison of a sort
    // over tens of thousands of rows.
    std::map<std::pair<qsizetype, std::string>, int> units;
    // The map's key sorts units by rank, then by code, so units missing from the order all share
    // rank unitOrder.size() and follow the listed ones in code order: with order {"B", "A"} and
    // rows of A, B and C, the units come out B, A, C.
    for (const DaySummary::Row& row : rows) {
        if (asked.empty() || asked.contains(row.scalesCode)) {
            const auto found = rank.find(row.scalesCode);
            units.try_emplace(
                {found == rank.end() ? query.unitOrder.size() : found->second, row.scalesCode}, 0);
        }
    }
    std::unordered_map<std::string, int> place;
    // Walking the map in key order numbers the units 0, 1, 2 and so on; place then maps each code
    // to its number for the sort key.
    for (auto& [unit, index] : units) {
        index = static_cast<int>(place.size());
        place.emplace(unit.second, index);
    }
    std::vector<std::pair<std::pair<int, qint64>, const DaySummary::Row*>> keyed;
    keyed.reserve(rows.size());
    for (const DaySummary::Row& row : rows) {
        const auto found = place.find(row.scalesCode);
        // Rows of units not asked for have no place and are left out.
        if (found != place.end()) {
            keyed.push_back({{found->second, row.day}, &row});
        }
    }
    // The key is (unit number, day); stable_sort keeps rows of the same unit and day in their
    // input order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<const DaySummary::Row*> ordered;
    ordered.reserve(keyed.size());
    for (const auto& [key, row] : keyed) {
        ordered.push_back(row);
    }
    return ordered;
}

qint64 Count(const std::vector<DaySummary::Row>& rows, const ArchiveQuery& query)
{
    qint64 count = 0;
    for (const DaySummary::Row* row : InDownloadOrder(rows, query)) {
        // Only goods rows count, because DayBuilder::add sums each registration into several rows
        // of its day.
        count += row->goodsRow() ? row->figures.count() : 0;
    }
    return count;
}

SummaryReportResult Build(ReportRole role, Connection& connection,
                          const std::vector<DaySummary::Row>& rows, const ArchiveQuery& query,
                          const TableList& goods, const TableList& operators,
                          const QString& chooserText, Progress& progress)
{
    const std::vector<const DaySummary::Row*> ordered = InDownloadOrder(rows, query);
    const bool operatorReport = role == ReportRole::Operator;
    // Called once per chosen code, the feed scans every ordered row each time, adding each
    // matching row's registrations to `scanned` and its figures to the group the lookup returns.
    const RegistrationFeed feed = [&](const std::optional<std::string>& chosenCode,
                                      const GroupLookup& groupOf, qint64* scanned, QString*) {
        for (const DaySummary::Row* row : ordered) {
            // The operator report's groups are goods codes, chosen by operator; the goods
            // report's the other way round.
            const std::optional<std::string>& chosen =
                operatorReport ? row->operatorCode : row->packCode;
            const std::optional<std::string>& grouped =
                operatorReport ? row->packCode : row->operatorCode;
            // The optionals are compared whole, so a chosenCode of nullopt matches only rows
            // without a chosen code. For example, the operator report with chosenCode "12" takes
            // the rows whose operatorCode is "12" and whose packCode is set.
            if (!grouped || chosen != chosenCode) {
                continue;
            }
            *scanned += row->figures.count();
            // A null group means the lookup has no group for this code; the row is still counted
            // in `scanned`.
            if (GroupStatistics::Accumulator* group = groupOf(*grouped)) {
                group->append(row->figures);
            }
        }
        return FeedStatus::Done;
    };
    return BuildSummaryReport(role, connection, goods, operators, chooserText, progress, feed);
}

} // namespace ArchiveReports
