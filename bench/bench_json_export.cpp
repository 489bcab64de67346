// The registrations written as a JSON document: a real database file filled with the
// registrations of bench_reports in one transaction, then WriteRegsJson timed into a file
// beside it.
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

#include <cstdio>
#include <cstring>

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
    } else if (!BenchData::Generate(connection.lease().get(), {rows})) {
        return 1;
    }
    std::printf("registrations: %d (%s in %.2f s, database %.1f MB)\n", rows,
                reuse ? "kept database opened" : "filled", fillTimer.elapsed() / 1000.0,
                QFileInfo(database).size() / 1e6);

    NoProgress progress;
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
