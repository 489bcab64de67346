#include "archive/ArchiveReports.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ArchiveReports {

std::vector<const DaySummary::Row*> InDownloadOrder(const std::vector<DaySummary::Row>& rows,
                                                    const ArchiveQuery& query)
{
    std::unordered_map<std::string, qsizetype> rank;
    for (qsizetype index = 0; index < query.unitOrder.size(); ++index) {
        rank.try_emplace(query.unitOrder[index].toStdString(), index);
    }
    const auto rankOf = [&](const std::string& unit) {
        const auto found = rank.find(unit);
        return found == rank.end() ? query.unitOrder.size() : found->second;
    };
    std::unordered_set<std::string> asked;
    for (const QString& code : query.scalesCodes) {
        asked.insert(code.toStdString());
    }
    std::vector<const DaySummary::Row*> ordered;
    ordered.reserve(rows.size());
    for (const DaySummary::Row& row : rows) {
        if (asked.empty() || asked.contains(row.scalesCode)) {
            ordered.push_back(&row);
        }
    }
    std::sort(ordered.begin(), ordered.end(), [&](const auto* left, const auto* right) {
        const qsizetype leftRank = rankOf(left->scalesCode);
        const qsizetype rightRank = rankOf(right->scalesCode);
        if (leftRank != rightRank) {
            return leftRank < rightRank;
        }
        if (left->scalesCode != right->scalesCode) {
            return left->scalesCode < right->scalesCode;
        }
        return left->day < right->day;
    });
    return ordered;
}

qint64 Count(const std::vector<DaySummary::Row>& rows, const ArchiveQuery& query)
{
    qint64 count = 0;
    for (const DaySummary::Row* row : InDownloadOrder(rows, query)) {
        // Each registration is in one row of its unit's goods.
        count += !row->operatorCode && row->packCode ? row->figures.count() : 0;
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
    const RegistrationFeed feed = [&](const std::optional<std::string>& chosenCode,
                                      const GroupLookup& groupOf, qint64* scanned, QString*) {
        for (const DaySummary::Row* row : ordered) {
            // The operator report's groups are goods codes, chosen by operator; the goods
            // report's the other way round.
            const std::optional<std::string>& chosen =
                operatorReport ? row->operatorCode : row->packCode;
            const std::optional<std::string>& grouped =
                operatorReport ? row->packCode : row->operatorCode;
            if (!grouped || chosen != chosenCode) {
                continue;
            }
            *scanned += row->figures.count();
            if (GroupStatistics::Accumulator* group = groupOf(*grouped)) {
                group->append(row->figures);
            }
        }
        return FeedStatus::Done;
    };
    return BuildSummaryReport(role, connection, goods, operators, chooserText, progress, feed);
}

} // namespace ArchiveReports
