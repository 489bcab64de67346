// The registration import against a yardstick: the bare SQLite insert of the same rows.
//
// Generates one million registrations (1,000 goods, 100 operators) as one document and as the
// same registrations split into ten documents, then runs every case in a child process of its
// own so that each reports its own time, CPU time and peak memory (VmHWM). The yardstick
// inserts the rows the import stores, generated, filtered and formatted beforehand, with the
// same statement in one transaction:
//
//   bench_import [--registrations N] [--repeat N] [--keep DIR]
//
// A last case measures how long the window would not answer during the import (twice: the
// second one also empties the rows of the first), untimed: a timer ticks in the event loop,
// which runs where the window's would (in the progress calls, at most every 50 ms, and while
// a long call such as the commit runs aside), and the figure is the longest stretch between
// two ticks.
//
// Figures are printed, never judged: time depends on the machine.
#include "registrations/RegistrationImport.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"
#include "support/RegistrationDocuments.h"
#include "text/KilogramText.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace BenchDocuments;

// The registrations' first day.
const QDate kFirstDay(2023, 5, 17);

// ---- Child cases: each prints "seconds rows peak-kB cpu-seconds" on one line. ----

int runImport(const QString& databaseFolder, const QString& dataFolder)
{
    // Opens the database in the given folder, runs ImportRegistrations on every document in the
    // data folder, and times it by wall clock and by the change in cpuSeconds(). It prints the one
    // line that runChild parses: seconds, stored rows, peak kB and CPU seconds.
    Connection connection;
    if (!openDatabase(connection, databaseFolder)) {
        return 1;
    }
    // The import reports to NoProgress here; the gaps case passes an AnswerRecorder in its place.
    NoProgress progress;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const RegistrationImportResult result = ImportRegistrations(connection, dataFolder, progress);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    // A skipped document fails the case just as an error does, so the stored count that runAll
    // compares with the yardstick covers every document.
    if (!result.ok() || !result.skipped.isEmpty()) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(result.error));
        return 1;
    }
    // Exactly four space-separated fields; runChild treats any other count as a failed case.
    std::printf("%.3f %lld %lld %.3f\n", seconds, static_cast<long long>(result.stored),
                static_cast<long long>(statusKb("VmHWM")), cpu);
    return 0;
}

// Builds the rows the import would store, untimed, then times only the transaction that inserts
// them through one prepared statement. The parent empties the table before each run, and the
// printed row count is what runAll compares with the import's count.
int runYardstick(const QString& databaseFolder, int registrations)
{
    // The rows the import stores, ready to bind and packed in one block of memory as the
    // import's own buffers are: generated, filtered and formatted untimed.
    struct Packed {
        // Integer parameters in bind order: parameters 1 and 2, then 9 to 12.
        qint32 numbers[6];        // regId, number, weightGr, minGr, maxGr, tareGr
        // Offsets into the arena rather than pointers, because the arena reallocates as it grows
        // while rows are packed.
        std::size_t texts[10][2]; // offset and length of the ten texts in bind order
    };
    std::vector<Packed> packed;
    std::string arena;
    {
        // The kilogram texts take the default locale's decimal point, in UTF-8, as their
        // separator.
        const QByteArray separator = QLocale().decimalPoint().toUtf8();
        // Same count and first day as the documents written by runAll, so both cases see the same
        // registrations.
        const std::vector<Row> rows = generateRows(registrations, kFirstDay);
        for (const Row& row : rows) {
            // Rows with a weight of zero are filtered out, as the rows the import stores are.
            if (row.weightGr == 0) {
                continue;
            }
            Packed item{{row.regId, row.number, row.weightGr, row.minGr, row.maxGr, row.tareGr},
                        {}};
            std::string kilograms[4];
            const qint32 weights[] = {row.weightGr, row.minGr, row.maxGr, row.tareGr};
            for (int index = 0; index < 4; ++index) {
                char buffer[KilogramTexts::kBufferSize];
                // Format writes into the stack buffer and returns the length, which assign copies
                // into the string.
                kilograms[index].assign(
                    buffer, KilogramTexts::Format(weights[index],
                                                  std::string_view(separator.constData()), buffer));
            }
            // The order here fixes the order of Packed::texts and therefore of textParameters.
            const std::string* texts[] = {&row.date,         &row.scalesCode, &row.operatorCode,
                                          &row.operatorName, &row.packCode,   &row.packName,
                                          &kilograms[0],     &kilograms[1],   &kilograms[2],
                                          &kilograms[3]};
            // The offset is read before the append, so each text's start is the arena's size at
            // that moment; for example, a first date of 10 bytes gets offset 0, and the next text
            // gets offset 10.
            for (int index = 0; index < 10; ++index) {
                item.texts[index][0] = arena.size();
                item.texts[index][1] = texts[index]->size();
                arena += *texts[index];
            }
            packed.push_back(item);
        }
    }

    Connection connection;
    if (!openDatabase(connection, databaseFolder)) {
        return 1;
    }
    // The lease hands out the raw sqlite3 handle behind the connection for the direct C calls
    // below.
    const Connection::Lease lease = connection.lease();
    sqlite3* database = lease.get();
    // This untimed delete leaves the table empty, so the delete inside the timed transaction runs
    // on an empty table.
    sqlite3_exec(database, "DELETE FROM reportTable", nullptr, nullptr, nullptr);

    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    // All inserts share one transaction, so the rows are committed once, at COMMIT.
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(database, "DELETE FROM reportTable", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        database,
        "INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, "
        "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr, weightKg, "
        "minKg, maxKg, tareKg) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, ?14, ?15, ?16)",
        -1, &insert, nullptr);
    // Parameters of the ten texts, in the order of Packed::texts.
    const int textParameters[] = {3, 4, 5, 6, 7, 8, 13, 14, 15, 16};
    // The arena is no longer changed from here on, so pointers formed from arena.data() stay valid
    // for every row.
    for (const Packed& row : packed) {
        sqlite3_bind_int(insert, 1, row.numbers[0]);
        sqlite3_bind_int(insert, 2, row.numbers[1]);
        for (int index = 0; index < 4; ++index) {
            sqlite3_bind_int(insert, 9 + index, row.numbers[2 + index]);
        }
        for (int index = 0; index < 10; ++index) {
            // SQLITE_STATIC makes SQLite use the bytes in place without copying them, which holds
            // only because the arena outlives every step.
            sqlite3_bind_text64(insert, textParameters[index], arena.data() + row.texts[index][0],
                                row.texts[index][1], SQLITE_STATIC, SQLITE_UTF8);
        }
        // On a failed step the process returns 1 without COMMIT; runChild sees the non-zero exit
        // code and marks the case as failed.
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(database));
            return 1;
        }
        // Reset lets the same prepared statement run again; every parameter is bound anew on the
        // next row anyway.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    // The measured time covers the delete, the prepare, every step, the finalize and the commit.
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    // packed.size() is the row count after the zero-weight filter.
    std::printf("%.3f %lld %lld %.3f\n", seconds, static_cast<long long>(packed.size()),
                static_cast<long long>(statusKb("VmHWM")), cpu);
    return 0;
}

// Imports the documents twice, the second time over the rows of the first, and prints an
// AnswerRecorder summary for each. The application object of main() lets the waits aside run
// their nested event loop, as the window's do.
int runGaps(const QString& databaseFolder, const QString& dataFolder)
{
    // The AnswerRecorder's timer needs an event dispatcher, which the QCoreApplication created in
    // main provides.
    if (QAbstractEventDispatcher::instance() == nullptr) {
        std::fprintf(stderr, "no event loop to measure\n");
        return 1;
    }
    Connection connection;
    if (!openDatabase(connection, databaseFolder)) {
        return 1;
    }
    // The first round imports into the table that runGapsChild emptied; the second imports over
    // the rows the first round stored.
    for (int round = 0; round < 2; ++round) {
        AnswerRecorder recorder;
        recorder.start();
        const RegistrationImportResult result =
            ImportRegistrations(connection, dataFolder, recorder);
        recorder.finish();
        if (!result.ok() || !result.skipped.isEmpty()) {
            std::fprintf(stderr, "import failed: %s\n", qPrintable(result.error));
            return 1;
        }
        std::printf("%s\n", recorder.summary().c_str());
    }
    return 0;
}

// The peak memory of a process that only opens the connection; runAll subtracts it in the "Over
// idle" column.
int runIdle(const QString& databaseFolder)
{
    Connection connection;
    if (!openDatabase(connection, databaseFolder)) {
        return 1;
    }
    // Zeros fill the time, row and CPU fields so that the line still has the four fields runChild
    // expects.
    std::printf("0 0 %lld 0\n", static_cast<long long>(statusKb("VmHWM")));
    return 0;
}

// ---- The parent: data, cases, table. ----

struct Figures {
    double seconds = 0;
    long long rows = 0;
    long long peakKilobytes = 0;
    double cpuSeconds = 0; // all threads
    // False in a default Figures, which runChild returns for any failed run.
    bool ok = false;
};

// If the database cannot be opened, the table is left untouched and no error is reported.
void emptyReportTable(const QString& databaseFolder)
{
    Connection connection;
    if (openDatabase(connection, databaseFolder)) {
        connection.exec(QStringLiteral("DELETE FROM reportTable"));
    }
}

// Runs this same executable with the case arguments, repeat times, each run in a fresh process
// over an emptied table. It keeps the fastest run: with times of 2.1, 1.9 and 2.0 s, the result is
// the 1.9 s run. One failed run discards the others as well.
Figures runChild(const QStringList& arguments, const QString& databaseFolder, int repeat)
{
    Figures best;
    for (int round = 0; round < repeat; ++round) {
        emptyReportTable(databaseFolder);
        QProcess child;
        // The child's stderr passes through to this process's stderr, while its stdout is captured
        // for parsing.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // With -1 there is no timeout: the parent waits however long the case takes.
        child.waitForFinished(-1);
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || fields.size() != 4) {
            return Figures();
        }
        const Figures figures{fields[0].toDouble(), fields[1].toLongLong(), fields[2].toLongLong(),
                              fields[3].toDouble(), true};
        // The whole Figures of the fastest run are kept, so its CPU and peak memory come from that
        // same run rather than being minima across runs.
        if (!best.ok || figures.seconds < best.seconds) {
            best = figures;
        }
    }
    return best;
}

// The gaps case's two lines, or nothing after a fault.
QStringList runGapsChild(const QString& databaseFolder, const QString& dataFolder)
{
    // A single run with no repeat; the caller checks that exactly two lines came back.
    emptyReportTable(databaseFolder);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--case"), QStringLiteral("gaps"), databaseFolder, dataFolder});
    child.waitForFinished(-1);
    if (child.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(child.readAllStandardOutput().trimmed()).split(QLatin1Char('\n'));
}

double megabytes(long long kilobytes)
{
    // 1024 kB to the MB; for example, 51200 kB prints as 50.0 MB.
    return static_cast<double>(kilobytes) / 1024.0;
}

int runAll(int registrations, int repeat, const QString& keep)
{
    QTemporaryDir temporary;
    // Without --keep, every file lives under the temporary directory, which is removed when runAll
    // returns; with --keep, the files stay in the given folder.
    const QString root = keep.isEmpty() ? temporary.path() : keep;
    const QString one = root + QStringLiteral("/one/");
    const QString ten = root + QStringLiteral("/ten/");
    const QString databaseFolder = root + QStringLiteral("/db/");
    for (const QString& folder : {one, ten, databaseFolder}) {
        QDir().mkpath(folder);
    }

    std::printf("Generating %d registrations (%d goods, %d operators)...\n", registrations, kGoods,
                kOperators);
    std::fflush(stdout);
    {
        const std::vector<Row> rows = generateRows(registrations, kFirstDay);
        // Only the single-document write is checked; the results of the ten part writes are not.
        if (!writeDocument(one + QStringLiteral("reg1.json"), rows, 0, rows.size())) {
            std::fprintf(stderr, "cannot write the documents\n");
            return 1;
        }
        for (std::size_t part = 0; part < 10; ++part) {
            // Part p covers rows size·p/10 up to size·(p+1)/10; for one million rows, part 3 is
            // rows 300000 to 399999. The integer division leaves no gaps and no overlap between
            // parts.
            writeDocument(ten + QStringLiteral("reg%1.json").arg(part + 1), rows,
                          rows.size() * part / 10, rows.size() * (part + 1) / 10);
        }
    }
    const qint64 oneSize = QFileInfo(one + QStringLiteral("reg1.json")).size();
    qint64 largestTen = 0;
    for (const QFileInfo& file : QDir(ten).entryInfoList(QDir::Files)) {
        largestTen = std::max(largestTen, file.size());
    }

    const QString count = QString::number(registrations);
    // The idle case runs once, whatever --repeat says.
    const Figures idle = runChild(
        {QStringLiteral("--case"), QStringLiteral("idle"), databaseFolder}, databaseFolder, 1);
    // The cases run in this order, each on a table that runChild empties before every run.
    const Figures yardstick =
        runChild({QStringLiteral("--case"), QStringLiteral("yardstick"), databaseFolder, count},
                 databaseFolder, repeat);
    const Figures importOne =
        runChild({QStringLiteral("--case"), QStringLiteral("import"), databaseFolder, one},
                 databaseFolder, repeat);
    const Figures importTen =
        runChild({QStringLiteral("--case"), QStringLiteral("import"), databaseFolder, ten},
                 databaseFolder, repeat);
    // If any case fails, nothing is printed but the error.
    if (!idle.ok || !yardstick.ok || !importOne.ok || !importTen.ok) {
        std::fprintf(stderr, "a case failed\n");
        return 1;
    }

    std::printf(
        "\nData: %d registrations; 1 document of %.1f MB; 10 documents, the largest %.1f MB\n",
        registrations, static_cast<double>(oneSize) / 1048576.0,
        static_cast<double>(largestTen) / 1048576.0);
    std::printf("Best of %d run(s) per case, each in a fresh process; CPU is user + system time "
                "of all threads; peak RSS is VmHWM.\n\n",
                repeat);
    std::printf("%-34s %10s %10s %10s %12s %12s\n", "Benchmark", "Time", "CPU", "Rows", "Peak RSS",
                "Over idle");
    std::printf("%s\n", std::string(93, '-').c_str());
    // "Over idle" is each case's peak memory minus the idle process's peak memory.
    const auto line = [&](const char* name, const Figures& figures) {
        std::printf("%-34s %7.0f ms %7.0f ms %10lld %9.1f MB %9.1f MB\n", name,
                    figures.seconds * 1000.0, figures.cpuSeconds * 1000.0, figures.rows,
                    megabytes(figures.peakKilobytes),
                    megabytes(figures.peakKilobytes - idle.peakKilobytes));
    };
    std::printf("%-34s %10s %10s %10s %9.1f MB\n", "BM_Idle/open_connection", "-", "-", "-",
                megabytes(idle.peakKilobytes));
    line("BM_Yardstick/bare_sqlite_insert", yardstick);
    line("BM_Import/documents:1", importOne);
    line("BM_Import/documents:10", importTen);
    std::printf("\nRatio import / yardstick: %.2f (1 document), %.2f (10 documents)\n",
                importOne.seconds / yardstick.seconds, importTen.seconds / yardstick.seconds);
    // The bound is only printed beside the figures; it is not compared with them.
    std::printf(
        "Memory bound (largest document + 100 MB): %.1f MB for 1 document, %.1f MB for 10\n",
        static_cast<double>(oneSize) / 1048576.0 + 100.0,
        static_cast<double>(largestTen) / 1048576.0 + 100.0);
    // The import rows come from result.stored and the yardstick rows from its filtered count, so a
    // difference here means the two stored different rows.
    if (importOne.rows != yardstick.rows || importTen.rows != yardstick.rows) {
        std::printf("Note: the cases stored different numbers of rows.\n");
    }

    std::printf("\nLongest time the window would not answer, ms (between ticks of a %d ms timer "
                "in the event loop, the events let through as the window does): the longest (its "
                "stage); the longest in each stage\n",
                AnswerRecorder::kTickMs);
    for (const auto& [name, folder] :
         {std::pair{"1 document", one}, std::pair{"10 documents", ten}}) {
        // Anything other than two lines, including an empty list after a failure, prints "failed"
        // on both rows.
        const QStringList gaps = runGapsChild(databaseFolder, folder);
        std::printf("  %-13s into an empty table: %s\n", name,
                    gaps.size() == 2 ? qPrintable(gaps[0]) : "failed");
        std::printf("  %-13s over its own rows:   %s\n", name,
                    gaps.size() == 2 ? qPrintable(gaps[1]) : "failed");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Created first, in the parent and in every child alike; the gaps case relies on its event
    // dispatcher.
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // With --case, this process is a child that runs one case; an unknown name or a wrong argument
    // count returns 2, which runChild counts as a failure.
    if (arguments.size() >= 3 && arguments[1] == QStringLiteral("--case")) {
        const QString& name = arguments[2];
        if (name == QStringLiteral("idle") && arguments.size() == 4) {
            return runIdle(arguments[3]);
        }
        if (name == QStringLiteral("import") && arguments.size() == 5) {
            return runImport(arguments[3], arguments[4]);
        }
        if (name == QStringLiteral("gaps") && arguments.size() == 5) {
            return runGaps(arguments[3], arguments[4]);
        }
        if (name == QStringLiteral("yardstick") && arguments.size() == 5) {
            return runYardstick(arguments[3], arguments[4].toInt());
        }
        return 2;
    }
    int registrations = 1000000;
    int repeat = 1;
    QString keep;
    // Options are read as name–value pairs, so an unknown name skips its value and a trailing odd
    // argument is ignored. A value that is not a number reads as 0 and is then raised to the
    // minimum: registrations to 10, repeat to 1.
    for (int index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments[index] == QStringLiteral("--registrations")) {
            registrations = std::max(10, arguments[index + 1].toInt());
        } else if (arguments[index] == QStringLiteral("--repeat")) {
            repeat = std::max(1, arguments[index + 1].toInt());
        } else if (arguments[index] == QStringLiteral("--keep")) {
            keep = arguments[index + 1];
        }
    }
    return runAll(registrations, repeat, keep);
}
