// The operator and goods reports against yardsticks on the same database file:
//
//   - the sqlite3 shell computing count, sum, average, under and over counts with one
//     GROUP BY (and a second variant that also sums the work-time gaps with a window
//     function), each run as a process of its own and timed from outside;
//   - the per-item way: for every goods item of the catalogue a query for its rows, one for
//     its sum and one for its average. It is timed on a few items and extrapolated to the
//     whole catalogue.
//
//   bench_reports [--registrations N] [--repeat N] [--per-item N] [--keep DIR] [--one-pass]
//
// --one-pass reads reportTable in one pass on one connection instead of two halves side by
// side.
//
// With --keep the database file stays in DIR, and a later run with the same DIR uses it
// again instead of generating the data anew.
//
// Figures are printed, never judged: time depends on the machine.
#include "reports/SummaryReports.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"
#include "storage/TableHalves.h"
#include "storage/TableList.h"
#include "support/BenchSupport.h"
#include "text/KilogramText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using BenchData::goodsName;
using BenchData::kGoods;
using BenchData::kOperators;
using BenchData::operatorName;

// The median of `repeat` runs, in seconds.
double median(int repeat, const std::function<void()>& run)
{
    std::vector<double> seconds;
    for (int index = 0; index < repeat; ++index) {
        QElapsedTimer timer;
        timer.start();
        run();
        seconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

void runShell(const QString& file, const QString& sql)
{
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(QStringLiteral("sqlite3"), {file, sql});
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", shell.readAllStandardError().constData());
    }
}

// One goods item the per-item way: its rows, its sum, its average, each a query of its own.
void perItem(sqlite3* db, const std::string& code)
{
    for (const char* sql : {"SELECT * FROM reportTable WHERE packCode=?1",
                            "SELECT SUM(weightGr) FROM reportTable WHERE packCode=?1",
                            "SELECT AVG(weightGr) FROM reportTable WHERE packCode=?1"}) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, code.data(), static_cast<int>(code.size()),
                          SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
        }
        sqlite3_finalize(statement);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QStringList arguments = application.arguments();
    const int registrations = intOption(arguments, QStringLiteral("--registrations"), 1'000'000);
    const int repeat = std::max(1, intOption(arguments, QStringLiteral("--repeat"), 5));
    const int perItemCount =
        std::clamp(intOption(arguments, QStringLiteral("--per-item"), 10), 0, kGoods);
    if (arguments.contains(QStringLiteral("--one-pass"))) {
        TableHalves::SetRowsForTwo(std::numeric_limits<qint64>::max());
    }
    BenchDatabase database;
    if (!database.open(arguments)) {
        return 1;
    }
    Connection& connection = database.connection();
    const QString& file = database.file();
    const bool reuse = database.reused();
    const Connection::Lease lease = connection.lease();
    sqlite3* db = lease.get();
    if (reuse) {
        std::printf("Using %s\n", qPrintable(file));
    } else {
        std::printf("Generating %d registrations (%d goods, %d operators) in %s...\n",
                    registrations, kGoods, kOperators, qPrintable(file));
        std::fflush(stdout);
        if (!BenchData::Generate(db, {registrations})) {
            return 1;
        }
    }
    std::printf("Database file: %.1f MB; median of %d runs each\n\n",
                static_cast<double>(QFileInfo(file).size()) / 1e6, repeat);

    TableList goods(connection, QStringLiteral("packTable"), {{"code", ""}, {"name", ""}});
    TableList operators(connection, QStringLiteral("operatorTable"), {{"code", ""}, {"name", ""}});
    NoProgress progress;

    // Warm the page cache so that the first figure is no different from the others.
    runShell(file, QStringLiteral("SELECT COUNT(*) FROM reportTable"));

    const double groupBy = median(repeat, [&] {
        runShell(file, QStringLiteral("SELECT packCode, COUNT(*), SUM(weightGr), AVG(weightGr), "
                                      "SUM(weightGr<minGr), SUM(weightGr>maxGr) FROM reportTable "
                                      "GROUP BY packCode"));
    });
    const double windowed = median(repeat, [&] {
        runShell(file,
                 QStringLiteral(
                     "SELECT packCode, COUNT(*), SUM(weightGr), AVG(weightGr), "
                     "SUM(weightGr<minGr), SUM(weightGr>maxGr), "
                     "SUM(CASE WHEN gap<=60 THEN gap ELSE 0 END) FROM (SELECT packCode, weightGr, "
                     "minGr, maxGr, abs(strftime('%s', datetime) - lag(strftime('%s', datetime)) "
                     "OVER (PARTITION BY packCode ORDER BY id)) AS gap FROM reportTable) "
                     "GROUP BY packCode"));
    });
    std::printf("%-46s %8.3f s\n", "sqlite3 shell, one GROUP BY", groupBy);
    std::printf("%-46s %8.3f s\n\n", "sqlite3 shell, GROUP BY with window gaps", windowed);

    struct Case {
        const char* what;
        bool goodsReport;
        QString chooser;
    };
    const Case cases[] = {
        {"operator report, all operators", false, QStringLiteral("<Все>")},
        {"operator report, one operator", false, operatorName(7)},
        {"goods report, all goods", true, QStringLiteral("<Все>")},
        {"goods report, one goods item", true, goodsName(42)},
    };
    for (const Case& c : cases) {
        SummaryReportResult result;
        const double seconds = median(repeat, [&] {
            result = c.goodsReport
                         ? BuildGoodsReport(connection, goods, operators, c.chooser, progress)
                         : BuildOperatorReport(connection, goods, operators, c.chooser, progress);
        });
        if (!result.ok()) {
            std::fprintf(stderr, "%s failed: %s\n", c.what, qPrintable(result.error));
            return 1;
        }
        std::printf("%-46s %8.3f s  %.2fx GROUP BY  %.2fx window  (%lld rows, %s regs, %s kg, "
                    "%s h)\n",
                    c.what, seconds, seconds / groupBy, seconds / windowed,
                    static_cast<long long>(result.rows), qPrintable(result.totalQuantity),
                    qPrintable(result.totalWeight), qPrintable(result.totalHours));
    }

    if (perItemCount > 0) {
        QElapsedTimer timer;
        timer.start();
        for (int code = 1; code <= perItemCount; ++code) {
            perItem(db, std::to_string(code));
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const double whole = seconds / perItemCount * kGoods;
        std::printf("\n%-46s %8.3f s for %d items -> about %.1f s for %d items (%.0fx GROUP BY)\n",
                    "per-item queries (rows, SUM, AVG per item)", seconds, perItemCount, whole,
                    kGoods, whole / groupBy);
    }
    return 0;
}
