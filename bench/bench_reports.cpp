// The operator and goods reports against yardsticks on the same database file:
//
//   - the sqlite3 shell computing count, sum, average, under and over counts with one
//     GROUP BY (and a second variant that also sums the work-time gaps with a window
//     function), each run as a process of its own and timed from outside;
//   - the per-item way: for every goods item of the catalogue a query for its rows, one for
//     its sum and one for its average. It is timed on a few items and extrapolated to the
//     whole catalogue.
//
//   bench_reports [--registrations N] [--repeat N] [--per-item N] [--keep DIR]
//
// With --keep the database file stays in DIR, and a later run with the same DIR uses it
// again instead of generating the data anew.
//
// Figures are printed, never judged: time depends on the machine.
#include "support/BenchSupport.h"
#include "exchange/KilogramText.h"
#include "reports/SummaryReports.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"
#include "storage/TableList.h"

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
#include <string>
#include <vector>

namespace {

constexpr int kGoods = 1000;
constexpr int kOperators = 100;

// splitmix64: the same registrations on every run and every machine.
class Random {
public:
    std::uint64_t next()
    {
        m_state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t value = m_state;
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
        return value ^ (value >> 31);
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint64_t>(limit)); }

private:
    std::uint64_t m_state = 20240315;
};

QString goodsName(int code)
{
    return QStringLiteral("Товар %1").arg(code);
}
QString operatorName(int code)
{
    return QStringLiteral("Оператор %1").arg(code);
}

bool exec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

// The catalogues, and registrations as the units report them: every operator works at his
// own pace (5 to 90 s between weighings, from 06:00 of the first day on), the rows of all
// operators interleaved; about 1% of the rows have no goods code, 1% a goods code missing
// from the catalogue, and as many the same for the operator.
bool generate(sqlite3* db, int registrations)
{
    if (!exec(db, "BEGIN")) {
        return false;
    }
    std::string catalogue;
    for (int code = 1; code <= kGoods; ++code) {
        const int minGr = 200 + code % 19 * 50;
        catalogue = "INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, "
                    "tareGr) VALUES (0, '" +
                    std::to_string(code) + "', '" + goodsName(code).toStdString() + "', '" +
                    goodsName(code).toLower().toStdString() + "', '" + std::to_string(minGr) +
                    "', '" + std::to_string(minGr + 10 + code % 41) + "', '5')";
        if (!exec(db, catalogue)) {
            return false;
        }
    }
    for (int code = 1; code <= kOperators; ++code) {
        if (!exec(db, "INSERT INTO operatorTable (code, name, pin) VALUES ('" +
                          std::to_string(code) + "', '" + operatorName(code).toStdString() +
                          "', '1234')")) {
            return false;
        }
    }

    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO reportTable (regId, number, datetime, scalesCode, "
                           "operatorCode, operatorName, packCode, packName, weightGr, minGr, "
                           "maxGr, tareGr, weightKg, minKg, maxKg, tareKg) VALUES (?1, ?2, ?3, "
                           "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
                           -1, &insert, nullptr) != SQLITE_OK) {
        return false;
    }
    Random random;
    std::vector<qint64> clock(kOperators + 11, 6 * 3600);
    const auto text = [&](int column, const std::string& value) {
        sqlite3_bind_text(insert, column, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    };
    const auto kilograms = [](qint64 grams) {
        char buffer[KilogramTexts::kBufferSize];
        return std::string(buffer, KilogramTexts::Format(grams, ",", buffer));
    };
    for (int index = 0; index < registrations; ++index) {
        const int goodsDraw = random.below(100);
        const int goods = goodsDraw == 0   ? 0
                          : goodsDraw == 1 ? kGoods + 1 + random.below(100)
                                           : 1 + random.below(kGoods);
        const int operatorDraw = random.below(100);
        const int who = operatorDraw == 0   ? 0
                        : operatorDraw == 1 ? kOperators + 1 + random.below(10)
                                            : 1 + random.below(kOperators);
        qint64& second = clock[static_cast<std::size_t>(who)];
        second += 5 + random.below(86);
        const qint64 day = 1 + second / 86400 % 28;
        char date[48];
        std::snprintf(date, sizeof date, "2024-03-%02lld %02lld:%02lld:%02lld", day,
                      second / 3600 % 24, second / 60 % 60, second % 60);
        const int minGr = 200 + std::max(goods, 1) % 19 * 50;
        const int maxGr = minGr + 10 + std::max(goods, 1) % 41;
        const int weightGr = minGr - 15 + random.below(maxGr - minGr + 30);
        sqlite3_bind_int(insert, 1, index + 1);
        sqlite3_bind_int(insert, 2, index + 1);
        text(3, date);
        text(4, "10" + std::to_string(123 + index % 3));
        text(5, who == 0 ? std::string() : std::to_string(who));
        text(6, who == 0 ? std::string() : operatorName(who).toStdString());
        text(7, goods == 0 ? std::string() : std::to_string(goods));
        text(8, goods == 0 ? std::string() : goodsName(goods).toStdString());
        sqlite3_bind_int(insert, 9, weightGr);
        sqlite3_bind_int(insert, 10, minGr);
        sqlite3_bind_int(insert, 11, maxGr);
        sqlite3_bind_int(insert, 12, 5);
        text(13, kilograms(weightGr));
        text(14, kilograms(minGr));
        text(15, kilograms(maxGr));
        text(16, kilograms(5));
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
            sqlite3_finalize(insert);
            return false;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return exec(db, "COMMIT");
}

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

int intOption(const QStringList& arguments, const QString& name, int fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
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
    QTemporaryDir temporary;
    const qsizetype keepAt = arguments.indexOf(QStringLiteral("--keep"));
    QString folder =
        keepAt >= 0 && keepAt + 1 < arguments.size() ? arguments[keepAt + 1] : temporary.path();
    QDir().mkpath(folder);
    folder = QDir(folder).absolutePath() + QLatin1Char('/');
    const QString file = folder + QString::fromLatin1(Connection::kFileName);
    const bool reuse = keepAt >= 0 && QFileInfo::exists(file);

    EnsureSchema(folder);
    Connection connection;
    QString error;
    if (!connection.open(folder, &error)) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(error));
        return 1;
    }
    sqlite3* db = connection.sqliteHandle();
    if (reuse) {
        std::printf("Using %s\n", qPrintable(file));
    } else {
        std::printf("Generating %d registrations (%d goods, %d operators) in %s...\n",
                    registrations, kGoods, kOperators, qPrintable(file));
        std::fflush(stdout);
        if (!generate(db, registrations)) {
            return 1;
        }
    }
    std::printf("Database file: %.1f MB; median of %d runs each\n\n",
                static_cast<double>(QFileInfo(file).size()) / 1e6, repeat);

    TableList goods(connection, QStringLiteral("packTable"), {{"code", ""}, {"name", ""}});
    TableList operators(connection, QStringLiteral("operatorTable"), {{"code", ""}, {"name", ""}});
    SilentProgress progress;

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
