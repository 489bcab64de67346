// The operator and goods reports of a period straight from a large archive file, against the
// old way (the period loaded into reportTable, then reported).
//
//   bench_archive_reports [--archive-rows N] [--repeat N] [--keep DIR] [--copy-month]
//                         [--server]
//
// The archive (default 20,000,000 registrations: 300,000 a day from 2024-01-01 on, 20 units,
// 1,000 goods, 100 operators) is built straight in SQL as a hall works: every unit weighs every
// 5.8 s around the clock, two operators a day take it in 12-hour shifts, the goods change every
// 300 weighings. With --keep it stays in DIR for the next run.
//
// 1. The first report of February (29 days, 8,700,000 registrations): its days' summaries
//    are built from the registrations and kept.
// 2. Then, the summaries kept: the operator and goods reports and the fill control of the
//    month, of all and of one chosen, and of one day; the month's list read from the archive,
//    its first screen and a jump to its last row.
// 3. The old way for one day, and with --copy-month for the month.
//
// With --server the same archive is built on a local PostgreSQL server of the bench's own (a
// throwaway cluster on a unix socket), and every case runs against it.
//
// Figures are printed, never judged: time depends on the machine.
#include "PostgresServer.h"
#include "archive/Archive.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveSettings.h"
#include "archive/ArchiveTime.h"
#include "control/ArchiveFillControl.h"
#include "reports/RegistrationsModel.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/TableList.h"
#include "support/BenchSupport.h"
#include "support/LargeArchive.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr qint64 kPerDay = 300000;
constexpr int kUnits = 20;
constexpr qint64 kDayMs = 86400000;
constexpr qint64 kChunk = 1000000;
const QDate kFirstDay(2024, 1, 1);

using BenchData::exec;

// Row i: day i / kPerDay, the day's rows spread evenly over 24 hours taking turns among the
// units; seq is a unit's weighing of the day. Shift = seq / 7,500, goods batch = seq / 300.
std::string rowsSelect(qint64 firstMs)
{
    const std::string perDay = std::to_string(kPerDay);
    const std::string units = std::to_string(kUnits);
    return "SELECT " + std::to_string(firstMs) + " + i / " + perDay + " * " +
           std::to_string(kDayMs) + " + i % " + perDay + " * " + std::to_string(kDayMs / kPerDay) +
           ", '10' || (101 + u), i / " + units + " + 1, i / " + units +
           " + 1, NULL, o, 'Оператор ' || o, g, 'Товар ' || g, "
           "200 + g % 19 * 50 - 15 + w % (40 + g % 41), 200 + g % 19 * 50, "
           "210 + g % 19 * 50 + g % 41, 5 FROM (SELECT i, u, "
           "1 + (u * 2 + s / 7500 + d * 7) % 100 AS o, "
           "1 + (u * 37 + s / 300 * 11 + d * 13) % 1000 AS g, "
           "i * 3266489917 % 4294967296 AS w FROM (SELECT i, i / " +
           perDay + " AS d, i % " + perDay + " % " + units + " AS u, i % " + perDay + " / " +
           units + " AS s FROM n) AS days) AS rows";
}

// Rows [from, to) in the file's SQL or the server's.
std::string insertRows(qint64 from, qint64 to, bool postgres)
{
    const std::string rows =
        postgres ? "WITH n AS (SELECT generate_series(" + std::to_string(from) + "::bigint, " +
                       std::to_string(to - 1) + ") AS i) "
                 : "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
                       " UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(to) + ") ";
    return rows + "INSERT INTO registrations (" + ArchiveFile::kColumns + ") " +
           rowsSelect(ArchiveTime::midnight(kFirstDay));
}

// The catalogues and the registry: units listed in another order than their codes sort.
bool fillMainDatabase(sqlite3* db)
{
    if (!BenchData::Generate(db, {0})) {
        return false;
    }
    for (int unit = kUnits - 1; unit >= 0; --unit) {
        const std::string code = "10" + std::to_string(101 + unit);
        if (!exec(db, "INSERT INTO scales (used, usedForRegs, connection, name, scalesCode) "
                      "VALUES (1, 0, '127.0.0.1:1', 'Линия " +
                          std::to_string(unit + 1) + "', '" + code + "')")) {
            return false;
        }
    }
    return true;
}

struct Timing {
    double wall = 0;
    QString result;
};

Timing timed(const std::function<QString()>& run)
{
    QElapsedTimer timer;
    timer.start();
    Timing timing;
    timing.result = run();
    timing.wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return timing;
}

double medianOf(int repeat, const std::function<QString()>& run, QString* result)
{
    std::vector<double> walls;
    for (int index = 0; index < repeat; ++index) {
        const Timing timing = timed(run);
        walls.push_back(timing.wall);
        *result = timing.result;
    }
    std::sort(walls.begin(), walls.end());
    return walls[walls.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QStringList arguments = application.arguments();
    const qsizetype rowsAt = arguments.indexOf(QStringLiteral("--archive-rows"));
    const qint64 archiveRows =
        rowsAt >= 0 ? std::max<qint64>(kPerDay, arguments.value(rowsAt + 1).toLongLong())
                    : 20000000;
    const int repeat = std::max(1, intOption(arguments, QStringLiteral("--repeat"), 5));
    const bool copyMonth = arguments.contains(QStringLiteral("--copy-month"));
    const bool onServer = arguments.contains(QStringLiteral("--server"));

    BenchDatabase database;
    if (!database.open(arguments)) {
        return 1;
    }
    Connection& connection = database.connection();
    const QString folder = database.folder();
    if (!database.reused()) {
        std::printf("Building an archive of %lld registrations in %s...\n",
                    static_cast<long long>(archiveRows), qPrintable(folder));
        std::fflush(stdout);
        const Connection::Lease lease = connection.lease();
        if (!fillMainDatabase(lease.get()) ||
            !LargeArchive::fillFile(folder, archiveRows, kChunk, [](qint64 from, qint64 to) {
                return insertRows(from, to, false);
            })) {
            return 1;
        }
    } else {
        std::printf("Using %s\n", qPrintable(folder));
    }
    // The server is the bench's own: stopped and removed on every way out.
    PostgresServer postgres;
    if (onServer) {
        QString error;
        std::printf("Building the same archive on a PostgreSQL server of its own...\n");
        std::fflush(stdout);
        if (!postgres.start(&error) ||
            !postgres.createDatabase(QStringLiteral("reports"), &error)) {
            std::fprintf(stderr, "server: %s\n", qPrintable(error));
            return 1;
        }
    }
    QString settingsError;
    const ArchiveSettings settings =
        onServer ? postgres.archiveSettings(QStringLiteral("reports")) : ArchiveSettings();
    if (!settings.save(connection, &settingsError) ||
        (onServer &&
         !LargeArchive::fillServer(settings, archiveRows, kChunk, [](qint64 from, qint64 to) {
             return insertRows(from, to, true);
         }))) {
        std::fprintf(stderr, "archive settings: %s\n", qPrintable(settingsError));
        return 1;
    }
    const QString archivePath = ArchiveFile::path(folder);
    std::printf("Archive file: %.1f MB, %.1f bytes a registration; time zone %s\n\n",
                static_cast<double>(QFileInfo(archivePath).size()) / 1e6,
                static_cast<double>(QFileInfo(archivePath).size()) /
                    static_cast<double>(archiveRows),
                QTimeZone::systemTimeZoneId().constData());

    TableList goods(connection, QStringLiteral("packTable"), {{"code", ""}, {"name", ""}});
    TableList operators(connection, QStringLiteral("operatorTable"), {{"code", ""}, {"name", ""}});
    NoProgress progress;
    const QDate monthStart(2024, 2, 1);
    const QDate monthEnd(2024, 2, 29);
    const QDate day(2024, 2, 14);
    const auto report = [&](ReportRole role, const QDate& start, const QDate& end,
                            const QString& chooser) {
        return [&, role, start, end, chooser] {
            Archive archive(connection, folder);
            QString error;
            const SummaryReportResult result = archive.report(
                role, archive.periodQuery(start, end, &error), goods, operators, chooser, progress);
            if (!result.ok()) {
                std::fprintf(stderr, "report: %s\n", qPrintable(result.error));
            }
            return QStringLiteral("%1 rows, %2 registrations, %3 h")
                .arg(result.rows)
                .arg(result.totalQuantity, result.totalHours);
        };
    };

    const Timing first = timed(report(ReportRole::Operator, monthStart, monthEnd, "<Все>"));
    std::printf("%s\nFirst report of February, its days' summaries built and kept: %.2f s (%s)\n",
                onServer ? "On the server:" : "In the archive file:", first.wall,
                qPrintable(first.result));
    std::printf("Archive file then: %.1f MB\n\n",
                static_cast<double>(QFileInfo(archivePath).size()) / 1e6);

    struct Case {
        const char* what;
        ReportRole role;
        QDate start, end;
        QString chooser;
    };
    const std::vector<Case> cases{
        {"month, operator report of all operators", ReportRole::Operator, monthStart, monthEnd,
         "<Все>"},
        {"month, operator report of one operator", ReportRole::Operator, monthStart, monthEnd,
         BenchData::operatorName(5)},
        {"month, goods report of all goods", ReportRole::Goods, monthStart, monthEnd, "<Все>"},
        {"month, goods report of one goods item", ReportRole::Goods, monthStart, monthEnd,
         BenchData::goodsName(7)},
        {"one day, operator report of all operators", ReportRole::Operator, day, day, "<Все>"},
        {"one day, goods report of all goods", ReportRole::Goods, day, day, "<Все>"},
    };
    std::printf("From the archive's summaries (median of %d):\n", repeat);
    for (const Case& item : cases) {
        QString result;
        const double wall =
            medianOf(repeat, report(item.role, item.start, item.end, item.chooser), &result);
        std::printf("  %-45s %7.3f s  (%s)\n", item.what, wall, qPrintable(result));
    }
    const auto fillControl = [&](const QDate& start, const QDate& end, const QString& chooser) {
        return [&, start, end, chooser] {
            Archive archive(connection, folder);
            QString error;
            const ArchiveQuery query = archive.periodQuery(start, end, &error);
            std::vector<DaySummary::Row> rows;
            const Outcome read = archive.summaries(query, true, progress, &rows, &error);
            const FillControlResult result =
                read.ok() ? BuildArchiveFillControl(connection, rows, query, goods, operators,
                                                    chooser, progress)
                          : FillControlResult();
            if (!read.ok() || !result.ok()) {
                std::fprintf(stderr, "fill control: %s\n", qPrintable(read.error + result.error));
            }
            qint64 registrations = 0;
            for (const FillRow& row : result.rows) {
                registrations += row.group.count();
            }
            return QStringLiteral("%1 rows, %2 registrations")
                .arg(result.rows.size())
                .arg(registrations);
        };
    };
    const struct {
        const char* what;
        QDate start, end;
        QString chooser;
    } fillCases[] = {
        {"month, fill control of all operators", monthStart, monthEnd, "<Все>"},
        {"month, fill control of one operator", monthStart, monthEnd, BenchData::operatorName(5)},
        {"one day, fill control of all operators", day, day, "<Все>"},
    };
    const long before = statusKb("VmRSS");
    resetPeakMemory();
    for (const auto& item : fillCases) {
        QString result;
        const double wall =
            medianOf(repeat, fillControl(item.start, item.end, item.chooser), &result);
        std::printf("  %-45s %7.3f s  (%s)\n", item.what, wall, qPrintable(result));
    }
    std::printf("  the fill control's peak memory: +%.0f MB\n",
                static_cast<double>(statusKb("VmHWM") - before) / 1024);

    // The list of the month read from the archive: its first screen, then a jump to its last
    // row, as the grid asks for them.
    const auto screen = [](RegistrationsModel& model, int first) {
        QString weight;
        for (int row = first; row < std::min(first + 40, model.rowCount()); ++row) {
            for (int column = 0; column < RegistrationsModel::kColumnCount; ++column) {
                const QString text = model.data(model.index(row, column)).toString();
                weight = column == 8 ? text : weight;
            }
        }
        return weight;
    };
    std::vector<double> firstScreens;
    std::vector<double> jumps;
    QString lastRow;
    for (int index = 0; index < repeat; ++index) {
        RegistrationsModel model(connection);
        const Timing opened = timed([&] {
            Archive archive(connection, folder);
            QString error;
            Outcome outcome;
            model.setPages(archive.pages(archive.periodQuery(monthStart, monthEnd, &error),
                                         progress, &outcome));
            model.refresh();
            return screen(model, 0);
        });
        const Timing jumped = timed([&] { return screen(model, model.rowCount() - 1); });
        firstScreens.push_back(opened.wall);
        jumps.push_back(jumped.wall);
        lastRow = QStringLiteral("%L1 rows, the last weighs %2 kg")
                      .arg(model.rowCount())
                      .arg(jumped.result);
    }
    std::sort(firstScreens.begin(), firstScreens.end());
    std::sort(jumps.begin(), jumps.end());
    std::printf("  %-45s %7.3f s\n  %-45s %7.3f s  (%s)\n", "month, the list's first screen",
                firstScreens[firstScreens.size() / 2], "month, a jump to the list's last row",
                jumps[jumps.size() / 2], qPrintable(lastRow));

    const auto loaded = [&](const QDate& start, const QDate& end) {
        return [&, start, end] {
            QString note;
            const ArchiveLoadResult load =
                Archive(connection, folder).loadPeriod(start, end, progress, &note);
            const SummaryReportResult result =
                BuildOperatorReport(connection, goods, operators, "<Все>", progress);
            return QStringLiteral("%1 loaded; %2 rows, %3 registrations, %4 h")
                .arg(load.stored)
                .arg(result.rows)
                .arg(result.totalQuantity, result.totalHours);
        };
    };
    std::printf("\nThe old way, the period loaded into reportTable, then the operator report:\n");
    const Timing oneDay = timed(loaded(day, day));
    std::printf("  %-45s %7.3f s  (%s)\n", "one day", oneDay.wall, qPrintable(oneDay.result));
    if (copyMonth) {
        const Timing month = timed(loaded(monthStart, monthEnd));
        std::printf("  %-45s %7.3f s  (%s)\n", "month", month.wall, qPrintable(month.result));
    }
    return 0;
}
