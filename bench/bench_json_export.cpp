// The registrations written as a JSON document: a real database file filled with realistic
// registrations in one transaction, then WriteRegsJson timed into a file beside it.
//
//   bench_json_export [--rows N] [--repeat N] [--keep DIR]
//
// With --keep the database file stays in DIR, and a later run with the same DIR uses it
// again instead of filling it anew.
//
// Prints the time, the throughput and how far the peak resident memory (VmHWM) rose above
// the resident memory just before the export. Figures are printed, never judged.
#include "export/JsonReportWriter.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string kilograms(int grams)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d,%03d", grams / 1000, grams % 1000);
    return text;
}

// Registrations as the units deliver them: 40 scales, 100 operators, 1000 goods items,
// time stamps a few seconds apart, weights around the goods' limits.
bool fill(sqlite3* db, int rows)
{
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt* insert = nullptr;
    const char* sql = "INSERT INTO reportTable (regId, number, datetime, scalesCode, "
                      "operatorCode, operatorName, packCode, packName, weightGr, minGr, maxGr, "
                      "tareGr, weightKg, minKg, maxKg, tareKg) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db, sql, -1, &insert, nullptr) != SQLITE_OK) {
        return false;
    }
    BenchData::Random random;
    long long seconds = 6 * 3600;
    for (int row = 0; row < rows; ++row) {
        seconds += 1 + random.below(3);
        const int day = 15 + static_cast<int>(seconds / 86400);
        const int secondOfDay = static_cast<int>(seconds % 86400);
        char datetime[32];
        std::snprintf(datetime, sizeof datetime, "2024-03-%02d %02d:%02d:%02d", day % 29 + 1,
                      secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
        const int goods = 1 + random.below(1000);
        const int operatorCode = 1 + random.below(100);
        const int minGr = 200 + goods % 19 * 50;
        const int maxGr = minGr + 10 + goods % 41;
        const int weightGr = minGr - 15 + random.below(maxGr - minGr + 30);
        const std::string scales = std::to_string(10000 + random.below(40));
        const std::string operatorText = std::to_string(operatorCode);
        const std::string operatorName = "Оператор " + operatorText;
        const std::string goodsText = std::to_string(goods);
        const std::string goodsName = "Товар " + goodsText;
        const std::string texts[] = {kilograms(weightGr), kilograms(minGr), kilograms(maxGr),
                                     kilograms(5)};
        sqlite3_bind_int(insert, 1, 500000 + row);
        sqlite3_bind_int(insert, 2, row + 1);
        sqlite3_bind_text(insert, 3, datetime, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, scales.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, operatorText.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, operatorName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, goodsText.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 8, goodsName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 9, weightGr);
        sqlite3_bind_int(insert, 10, minGr);
        sqlite3_bind_int(insert, 11, maxGr);
        sqlite3_bind_int(insert, 12, 5);
        for (int text = 0; text < 4; ++text) {
            sqlite3_bind_text(insert, 13 + text, texts[text].c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            sqlite3_finalize(insert);
            return false;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int rows = 1000000;
    int repeat = 3;
    QString keep;
    for (int index = 1; index + 1 < argc; index += 2) {
        if (std::strcmp(argv[index], "--rows") == 0) {
            rows = std::atoi(argv[index + 1]);
        } else if (std::strcmp(argv[index], "--repeat") == 0) {
            repeat = std::atoi(argv[index + 1]);
        } else if (std::strcmp(argv[index], "--keep") == 0) {
            keep = QString::fromLocal8Bit(argv[index + 1]);
        }
    }

    QTemporaryDir dir;
    const QString folder = (keep.isEmpty() ? dir.path() : keep) + QLatin1Char('/');
    QDir().mkpath(folder);
    const QString database = folder + QString::fromLatin1(Connection::kFileName);
    const bool reuse = !keep.isEmpty() && QFileInfo::exists(database);
    if (EnsureSchema(folder).outcome != 0) {
        std::fprintf(stderr, "schema failed\n");
        return 1;
    }
    Connection connection;
    QString error;
    if (!connection.open(folder, &error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (reuse) {
        rows = static_cast<int>(
            connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable")));
    } else if (!fill(connection.lease().get(), rows)) {
        return 1;
    }
    std::printf("registrations: %d (%s in %.2f s, database %.1f MB)\n", rows,
                reuse ? "kept database opened" : "filled", fillTimer.elapsed() / 1000.0,
                QFileInfo(database).size() / 1e6);

    SilentProgress progress;
    const QString fileName = folder + QStringLiteral("regs.json");
    for (int run = 1; run <= repeat; ++run) {
        malloc_trim(0); // what an earlier run freed must not hide in the baseline
        const bool peakReset = resetPeakMemory();
        const long before = peakReset ? statusKb("VmRSS") : statusKb("VmHWM");
        QElapsedTimer timer;
        const double cpuBefore = cpuSeconds();
        timer.start();
        const JsonExportResult result = WriteRegsJson(connection, fileName, progress);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpuBefore;
        const long peak = statusKb("VmHWM");
        if (!result.ok()) {
            std::fprintf(stderr, "export: %s\n", qPrintable(result.error));
            return 1;
        }
        const double megabytes = QFileInfo(fileName).size() / 1e6;
        std::printf("run %d: WriteRegsJson %.3f s (CPU %.3f s), %.1f MB written, %.1f MB/s, "
                    "peak RSS growth %.1f MB%s\n",
                    run, seconds, cpu, megabytes, megabytes / seconds, (peak - before) / 1024.0,
                    peakReset ? "" : " (VmHWM not resettable: growth over the earlier peak)");
    }
    return 0;
}
