// The registrations archive: what it adds to an import, what it costs on disk, and how fast a
// day comes back out of a large archive, in the embedded file and on a PostgreSQL server.
//
//   bench_archive [--registrations N] [--archive-rows N] [--repeat N] [--keep DIR]
//                 [--no-server]
//
// 1. Imports N registrations (default 1,000,000; 1,000 goods, 100 operators, one document,
//    the units' local time stamps) without an archive and with a
//    fresh embedded archive, each in a child process of its own (time, CPU, peak memory),
//    then the same documents again into the same archive: every one a duplicate.
// 2. The same import with the archive on a local PostgreSQL server (a throwaway cluster on a
//    unix socket): the import into the file's waiting rows, then the send to the server, and
//    the send's yardstick: the same rows in one COPY into an empty copy of the table.
// 3. The archive file's size after the first import, per registration.
// 4. Builds an archive of --archive-rows registrations (default 20,000,000: 300,000 a day over
//    about 66 days, 20 units) in a file and on the server, straight in SQL, and loads one day
//    of it into reportTable from each.
//
// A last section tells where the time goes: the stages of every case, from its progress
// calls.
//
// Figures are printed, never judged: time depends on the machine. --no-server leaves out
// everything that needs PostgreSQL.
#include "PostgresServer.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveImport.h"
#include "archive/ArchiveLoad.h"
#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveSettings.h"
#include "archive/ArchiveTime.h"
#include "archive/ServerArchive.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"
#include "support/LargeArchive.h"
#include "support/RegistrationDocuments.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace BenchDocuments;
using LargeArchive::connectTo;
using LargeArchive::pgExec;

// The large archive: registrations a day and units.
constexpr qint64 kPerDay = 300000;
constexpr int kUnits = 20;
constexpr qint64 kDayMs = 86400000;
// Rows a statement of the large archive's build adds (a progress line each).
constexpr qint64 kBuildChunk = 1000000;

// A day's midnight as the archive keys it.
qint64 midnightMs(const QDate& day)
{
    return ArchiveTime::midnight(day);
}

// ---- The large archive, built straight in SQL. ----

// Row i of the large archive (i from 0): day i / kPerDay from the first day, the day's
// registrations evenly spread over its 24 hours and taking turns among the units, so that the
// rows come in key order. Goods, operator and weight come from multiplicative hashes of i;
// names, limits and tare follow the goods and operator as the import's generator makes them.
// `modulo` is how the dialect writes a remainder; the goods' and operator's codes are the
// columns g and o of the inner query.
std::string archiveSelect(qint64 firstMs, bool postgres)
{
    const auto names = [](const char* code, const char* const* values, int count) {
        std::string sql = std::string("CASE ") + code + " % " + std::to_string(count);
        for (int index = 0; index < count; ++index) {
            sql += " WHEN " + std::to_string(index) + " THEN '" + values[index] + "'";
        }
        return sql + " END";
    };
    const std::string text = postgres ? "::text" : "";
    const std::string first = std::to_string(firstMs);
    return "SELECT " + first + " + i / " + std::to_string(kPerDay) + " * " +
           std::to_string(kDayMs) + " + i % " + std::to_string(kPerDay) + " * " +
           std::to_string(kDayMs / kPerDay) + ", '10' || (101 + i % " + std::to_string(kUnits) +
           ")" + text + ", i / " + std::to_string(kUnits) + " + 1, i % " + std::to_string(kPerDay) +
           " / " + std::to_string(kUnits) + " + 1, NULL, o" + text + ", " +
           names("o", kSurnames, 6) + " || ' ' || " + names("o", kInitials, 5) + ", g" + text +
           ", " + names("g", kProducts, 8) + " || ' ' || (100 + g % 900)" + text +
           " || ' г', 200 + g % 19 * 50 - 15 + w % (40 + g % 41), 200 + g % 19 * 50, "
           "210 + g % 19 * 50 + g % 41, 5 + g % 36 FROM (SELECT i, 1 + i * 2654435761 % "
           "4294967296 % 1000 AS g, 1 + i * 2246822519 % 4294967296 % 100 AS o, i * 3266489917 % "
           "4294967296 AS w FROM ";
}

// The archive file of `folder` with `rows` registrations from `firstMs` on.
bool buildArchiveFile(const QString& folder, qint64 rows, qint64 firstMs)
{
    return LargeArchive::fillFile(folder, rows, kBuildChunk, [&](qint64 from, qint64 to) {
        return "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
               " UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(to) +
               ") INSERT INTO registrations (" + ArchiveFile::kColumns + ") " +
               archiveSelect(firstMs, false) + "n)";
    });
}

// The server's settings for the bench's cluster and a database of it.
ArchiveSettings serverSettings(const QString& socketFolder, int port, const QString& database,
                               const QString& user)
{
    ArchiveSettings settings;
    settings.onServer = true;
    settings.host = socketFolder;
    settings.port = port;
    settings.database = database;
    settings.user = user;
    return settings;
}

// Reads the results that end a COPY; true when all of them say it went through.
bool copyEnded(PGconn* pg)
{
    bool ok = true;
    for (PGresult* end = PQgetResult(pg); end != nullptr; end = PQgetResult(pg)) {
        ok = ok && PQresultStatus(end) == PGRES_COMMAND_OK;
        PQclear(end);
    }
    return ok;
}

// The server archive of `settings` with the same rows as the file.
bool buildServerArchive(const ArchiveSettings& settings, qint64 rows, qint64 firstMs)
{
    return LargeArchive::fillServer(settings, rows, kBuildChunk, [&](qint64 from, qint64 to) {
        return std::string("INSERT INTO registrations (") + ArchiveFile::kColumns + ") " +
               archiveSelect(firstMs, true) + "generate_series(" + std::to_string(from) +
               "::bigint, " + std::to_string(to - 1) + ") AS n(i)) AS r";
    });
}

// The send's yardstick: the rows the server holds, read back as COPY text, copied in one COPY
// into an empty copy of the table (its key included). The time of that COPY alone; < 0 when
// it could not be measured.
double bareCopySeconds(const ArchiveSettings& settings)
{
    PGconn* pg = connectTo(settings);
    bool ok = PQstatus(pg) == CONNECTION_OK &&
              pgExec(pg, "CREATE TABLE bare (LIKE registrations INCLUDING ALL)");
    std::string text;
    if (ok) {
        PGresult* out = PQexec(pg, "COPY registrations TO STDOUT");
        ok = PQresultStatus(out) == PGRES_COPY_OUT;
        PQclear(out);
        char* line = nullptr;
        int size = 0;
        while (ok && (size = PQgetCopyData(pg, &line, 0)) > 0) {
            text.append(line, static_cast<std::size_t>(size));
            PQfreemem(line);
        }
        ok = copyEnded(pg) && ok;
    }
    QElapsedTimer timer;
    timer.start();
    if (ok) {
        PGresult* in = PQexec(pg, "COPY bare FROM STDIN");
        ok = PQresultStatus(in) == PGRES_COPY_IN;
        PQclear(in);
        constexpr std::size_t kPiece = 1 << 20;
        for (std::size_t done = 0; ok && done < text.size(); done += kPiece) {
            ok = PQputCopyData(pg, text.data() + done,
                               static_cast<int>(std::min(kPiece, text.size() - done))) == 1;
        }
        ok = PQputCopyEnd(pg, ok ? nullptr : "not sent whole") == 1 && ok;
        ok = copyEnded(pg) && ok;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!ok) {
        std::fprintf(stderr, "bare COPY: %s\n", PQerrorMessage(pg));
    }
    pgExec(pg, "DROP TABLE IF EXISTS bare");
    PQfinish(pg);
    return ok ? seconds : -1.0;
}

// ---- Child cases: each prints "key=value ..." on one line. ----

double secondsOf(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// A progress display that shows nothing but notes when a job's stages come: its first
// caption, its first and last step, its end. The figures are seconds from start().
class PhaseProgress : public NoProgress {
public:
    void start() { m_clock.start(); }
    void BeginProgress(int, const QString&) override
    {
        if (m_begun < 0) {
            m_begun = now();
        }
    }
    void StepProgress() override
    {
        m_lastStep = now();
        if (m_firstStep < 0) {
            m_firstStep = m_lastStep;
        }
    }
    void EndProgress() override { m_end = now(); }

    // "begun= first= last= end=" for the child's line.
    void print() const
    {
        std::printf(" begun=%.3f first=%.3f last=%.3f end=%.3f", m_begun, m_firstStep, m_lastStep,
                    m_end);
    }

private:
    double now() const { return static_cast<double>(m_clock.nsecsElapsed()) / 1e9; }

    QElapsedTimer m_clock;
    double m_begun = -1, m_firstStep = -1, m_lastStep = -1, m_end = -1;
};

// Imports the documents of `dataFolder` into the database of `databaseFolder`, with the
// archive file of that folder as `kind` ("none", "embedded", "outbox"); after an import into
// the waiting rows, sends them to the server of the other arguments.
int runImport(const QStringList& arguments)
{
    const QString& databaseFolder = arguments[3];
    const QString& dataFolder = arguments[4];
    const QString& kind = arguments[5];
    Connection connection;
    if (!openDatabase(connection, databaseFolder)) {
        return 1;
    }
    ArchiveTarget target;
    if (kind != QStringLiteral("none")) {
        target.kind =
            kind == QStringLiteral("outbox") ? ArchiveTarget::Outbox : ArchiveTarget::Embedded;
        target.filePath = ArchiveFile::path(databaseFolder);
    }
    PhaseProgress progress;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    progress.start();
    const ArchiveImportResult result = ImportWithArchive(connection, dataFolder, progress, target);
    const double seconds = secondsOf(timer);
    if (!result.ok() || !result.skipped.isEmpty() || !result.archiveError.isEmpty()) {
        std::fprintf(stderr, "import failed: %s %s\n", qPrintable(result.error),
                     qPrintable(result.archiveError));
        return 1;
    }
    std::printf("seconds=%.3f rows=%lld archived=%lld", seconds,
                static_cast<long long>(result.stored), static_cast<long long>(result.archived));
    progress.print();
    const bool toServer = kind == QStringLiteral("outbox") && arguments.size() > 6;
    const ArchiveSettings settings =
        toServer ? serverSettings(arguments[6], arguments[7].toInt(), arguments[8], arguments[9])
                 : ArchiveSettings();
    if (toServer) {
        QElapsedTimer send;
        send.start();
        ServerArchive server(settings);
        QString error;
        if (!server.open(&error)) {
            std::fprintf(stderr, "server archive: %s\n", qPrintable(error));
            return 1;
        }
        const double openSeconds = secondsOf(send);
        NoProgress quiet;
        const ServerArchive::SendResult sent = server.sendWaiting(target.filePath, quiet);
        if (!sent.error.isEmpty() || sent.waiting != 0) {
            std::fprintf(stderr, "send failed (%lld waiting): %s\n",
                         static_cast<long long>(sent.waiting), qPrintable(sent.error));
            return 1;
        }
        std::printf(" open=%.3f send=%.3f sent=%lld", openSeconds, secondsOf(send),
                    static_cast<long long>(sent.sent));
    }
    // Before the yardstick, whose rows in memory are no part of the console's.
    std::printf(" peak=%ld cpu=%.3f", statusKb("VmHWM"), cpuSeconds() - cpuBefore);
    if (toServer) {
        std::printf(" copy=%.3f", bareCopySeconds(settings));
    }
    std::printf("\n");
    return 0;
}

// Loads [fromMs, toMs) of the archive file of `archiveFolder`, or of the server of the other
// arguments, into the database of `databaseFolder`.
int runLoad(const QStringList& arguments)
{
    const QString& databaseFolder = arguments[3];
    ArchiveQuery query;
    query.fromMs = arguments[4].toLongLong();
    query.toMs = arguments[5].toLongLong();
    const bool fromServer = arguments[6] == QStringLiteral("server");
    Connection connection;
    if (!openDatabase(connection, databaseFolder)) {
        return 1;
    }
    PhaseProgress progress;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    ArchiveLoadResult result;
    double openSeconds = 0;
    if (fromServer) {
        ServerArchive server(
            serverSettings(arguments[7], arguments[8].toInt(), arguments[9], arguments[10]));
        QString error;
        if (!server.open(&error)) {
            std::fprintf(stderr, "server archive: %s\n", qPrintable(error));
            return 1;
        }
        openSeconds = secondsOf(timer);
        timer.start();
        progress.start();
        result = server.load(connection, query, progress);
    } else {
        progress.start();
        result = LoadFromArchiveFile(connection, ArchiveFile::path(arguments[7]), query, progress);
    }
    const double seconds = secondsOf(timer);
    if (!result.ok()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(result.error));
        return 1;
    }
    const qint64 inReport =
        connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable"));
    std::printf("seconds=%.3f open=%.3f rows=%lld report=%lld peak=%ld cpu=%.3f", seconds,
                openSeconds, static_cast<long long>(result.stored),
                static_cast<long long>(inReport), statusKb("VmHWM"), cpuSeconds() - cpuBefore);
    progress.print();
    std::printf("\n");
    return 0;
}

// ---- The parent: data, cases, table. ----

using Figures = QHash<QString, double>;

void emptyReportTable(const QString& databaseFolder)
{
    Connection connection;
    if (openDatabase(connection, databaseFolder)) {
        connection.exec(QStringLiteral("DELETE FROM reportTable"));
    }
}

// A child's figures; empty when it failed.
Figures runChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    Figures figures;
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        return figures;
    }
    for (const QByteArray& pair : child.readAllStandardOutput().trimmed().split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0) {
            figures.insert(QString::fromUtf8(pair.left(equals)), pair.mid(equals + 1).toDouble());
        }
    }
    return figures;
}

// The fastest of `repeat` runs by `key`, each after `prepare`.
template <typename Prepare> Figures bestOf(int repeat, const char* key, Prepare prepare)
{
    Figures best;
    for (int round = 0; round < repeat; ++round) {
        const Figures figures = runChild(prepare(round));
        if (figures.isEmpty()) {
            return Figures();
        }
        if (best.isEmpty() || figures.value(QLatin1String(key)) < best.value(QLatin1String(key))) {
            best = figures;
        }
    }
    return best;
}

// The archive file's size with its journal, if one is left.
qint64 archiveBytes(const QString& folder)
{
    const QString path = ArchiveFile::path(folder);
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-journal")).size() +
           QFileInfo(path + QStringLiteral("-wal")).size();
}

bool freshFolder(const QString& folder, bool withArchive)
{
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        return false;
    }
    EnsureSchema(folder);
    QString error;
    if (withArchive && !ArchiveFile::Ensure(folder, &error)) {
        std::fprintf(stderr, "archive file: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

double megabytes(double kilobytes)
{
    return kilobytes / 1024.0;
}

struct Options {
    int registrations = 1000000;
    qint64 archiveRows = 20000000;
    int repeat = 1;
    QString keep;
    bool server = true;
};

int runAll(const Options& options)
{
    QTemporaryDir temporary;
    const QString root = options.keep.isEmpty() ? temporary.path() : options.keep;
    const QString documents = root + QStringLiteral("/documents/");
    QDir().mkpath(documents);
    const QString count = QString::number(options.registrations);

    std::fprintf(stderr, "Generating %d registrations (%d goods, %d operators)...\n",
                 options.registrations, kGoods, kOperators);
    {
        const std::vector<Row> rows = generateRows(options.registrations, QDate(2024, 5, 6));
        if (!writeDocument(documents + QStringLiteral("reg1.json"), rows, 0, rows.size())) {
            std::fprintf(stderr, "cannot write the document\n");
            return 1;
        }
    }
    const double documentMb =
        static_cast<double>(QFileInfo(documents + QStringLiteral("reg1.json")).size()) / 1048576.0;

    // 1. Without an archive, with a fresh one, and again into the same one.
    std::fprintf(stderr, "Import without an archive...\n");
    const QString bare = root + QStringLiteral("/bare/");
    const Figures importBare = bestOf(options.repeat, "seconds", [&](int) {
        freshFolder(bare, false);
        return QStringList{QStringLiteral("--case"), QStringLiteral("import"), bare, documents,
                           QStringLiteral("none")};
    });
    std::fprintf(stderr, "Import with the embedded archive...\n");
    const QString embedded = root + QStringLiteral("/embedded/");
    const Figures importEmbedded = bestOf(options.repeat, "seconds", [&](int) {
        freshFolder(embedded, true);
        return QStringList{QStringLiteral("--case"), QStringLiteral("import"), embedded, documents,
                           QStringLiteral("embedded")};
    });
    const qint64 archiveSize = archiveBytes(embedded);
    std::fprintf(stderr, "The same import again into the same archive...\n");
    const Figures importAgain = bestOf(options.repeat, "seconds", [&](int) {
        emptyReportTable(embedded);
        return QStringList{QStringLiteral("--case"), QStringLiteral("import"), embedded, documents,
                           QStringLiteral("embedded")};
    });
    const qint64 archiveSizeAgain = archiveBytes(embedded);
    if (importBare.isEmpty() || importEmbedded.isEmpty() || importAgain.isEmpty()) {
        std::fprintf(stderr, "an import case failed\n");
        return 1;
    }

    // 2 and 4 on the server; the server is stopped and its folder removed on every way out.
    PostgresServer postgres;
    Figures importOutbox;
    if (options.server) {
        QString whyNot;
        std::fprintf(stderr, "Starting a PostgreSQL server...\n");
        if (!postgres.start(&whyNot)) {
            std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(whyNot));
            return 1;
        }
        std::fprintf(stderr, "Import into the waiting rows, then the send to the server...\n");
        const QString outbox = root + QStringLiteral("/outbox/");
        importOutbox = bestOf(options.repeat, "seconds", [&](int round) {
            freshFolder(outbox, true);
            const QString database = QStringLiteral("archive_send_%1").arg(round);
            QString error;
            if (!postgres.createDatabase(database, &error)) {
                std::fprintf(stderr, "createdb: %s\n", qPrintable(error));
            }
            return QStringList{QStringLiteral("--case"),
                               QStringLiteral("import"),
                               outbox,
                               documents,
                               QStringLiteral("outbox"),
                               postgres.socketFolder(),
                               QString::number(postgres.port()),
                               database,
                               postgres.user()};
        });
        if (importOutbox.isEmpty()) {
            std::fprintf(stderr, "the server case failed\n");
            return 1;
        }
    }

    // 4. The large archive and one day of it: the middle one, or the first when there are
    // fewer than three.
    const QDate firstDay(2024, 1, 8);
    const qint64 days = (options.archiveRows + kPerDay - 1) / kPerDay;
    const qint64 day = days >= 3 ? days / 2 : 0;
    const qint64 firstMs = midnightMs(firstDay);
    const qint64 fromMs = midnightMs(firstDay.addDays(day));
    const qint64 toMs = midnightMs(firstDay.addDays(day + 1));
    const QString large = root + QStringLiteral("/large/");
    std::fprintf(stderr, "Building an archive file of %lld registrations...\n",
                 static_cast<long long>(options.archiveRows));
    QElapsedTimer buildTimer;
    buildTimer.start();
    if (!freshFolder(large, false) || !buildArchiveFile(large, options.archiveRows, firstMs)) {
        std::fprintf(stderr, "cannot build the archive file\n");
        return 1;
    }
    const double fileBuildSeconds = secondsOf(buildTimer);
    const qint64 largeSize = archiveBytes(large);
    const QString loading = root + QStringLiteral("/load/");
    freshFolder(loading, false);
    std::fprintf(stderr, "Loading %s from the archive file...\n",
                 qPrintable(firstDay.addDays(day).toString(Qt::ISODate)));
    const Figures loadFile = bestOf(options.repeat, "seconds", [&](int) {
        emptyReportTable(loading);
        return QStringList{
            QStringLiteral("--case"), QStringLiteral("load"), loading, QString::number(fromMs),
            QString::number(toMs),    QStringLiteral("file"), large};
    });
    QDir(large).removeRecursively(); // gigabytes
    Figures loadServer;
    double serverBuildSeconds = 0;
    if (options.server) {
        std::fprintf(stderr, "Building a server archive of %lld registrations...\n",
                     static_cast<long long>(options.archiveRows));
        QString error;
        const QString database = QStringLiteral("archive_load");
        if (!postgres.createDatabase(database, &error)) {
            std::fprintf(stderr, "createdb: %s\n", qPrintable(error));
            return 1;
        }
        buildTimer.start();
        if (!buildServerArchive(
                serverSettings(postgres.socketFolder(), postgres.port(), database, postgres.user()),
                options.archiveRows, firstMs)) {
            return 1;
        }
        serverBuildSeconds = secondsOf(buildTimer);
        std::fprintf(stderr, "Loading the day from the server...\n");
        loadServer = bestOf(options.repeat, "seconds", [&](int) {
            emptyReportTable(loading);
            return QStringList{QStringLiteral("--case"),
                               QStringLiteral("load"),
                               loading,
                               QString::number(fromMs),
                               QString::number(toMs),
                               QStringLiteral("server"),
                               postgres.socketFolder(),
                               QString::number(postgres.port()),
                               database,
                               postgres.user()};
        });
        postgres.stop();
    }
    if (loadFile.isEmpty() || (options.server && loadServer.isEmpty())) {
        std::fprintf(stderr, "a load case failed\n");
        return 1;
    }

    // The table.
    std::printf("\nData: %d registrations in 1 document of %.1f MB; archive of %lld "
                "registrations (%lld a day, %d units) for the day's load\n",
                options.registrations, documentMb, static_cast<long long>(options.archiveRows),
                static_cast<long long>(kPerDay), kUnits);
    std::printf("Best of %d run(s) per case, each in a fresh process; CPU is user + system time of "
                "all threads of the console's process (not the server's); peak RSS is VmHWM.\n\n",
                options.repeat);
    std::printf("%-42s %10s %10s %10s %11s %10s\n", "Benchmark", "Time", "CPU", "Rows", "Peak RSS",
                "Goal");
    std::printf("%s\n", std::string(98, '-').c_str());
    const auto line = [](const char* name, double seconds, const Figures& figures,
                         const char* rowsKey, const char* goal) {
        std::printf("%-42s %7.0f ms %7.0f ms %10.0f %8.1f MB %10s\n", name, seconds * 1000.0,
                    figures.value(QStringLiteral("cpu")) * 1000.0,
                    figures.value(QLatin1String(rowsKey)),
                    megabytes(figures.value(QStringLiteral("peak"))), goal);
    };
    const double bare_s = importBare.value(QStringLiteral("seconds"));
    const double embedded_s = importEmbedded.value(QStringLiteral("seconds"));
    line("BM_Import/no_archive", bare_s, importBare, "rows", "");
    line("BM_Import/embedded_archive:fresh", embedded_s, importEmbedded, "archived", "");
    line("BM_Import/embedded_archive:all_duplicates", importAgain.value(QStringLiteral("seconds")),
         importAgain, "archived", "");
    if (options.server) {
        const double importPart = importOutbox.value(QStringLiteral("seconds"));
        const double sendPart = importOutbox.value(QStringLiteral("send"));
        std::printf("%-42s %7.0f ms %10s %10.0f\n", "BM_Import/server_archive:import_part",
                    importPart * 1000.0, "", importOutbox.value(QStringLiteral("archived")));
        std::printf("%-42s %7.0f ms %10s %10.0f   (open %.0f ms)\n",
                    "BM_Import/server_archive:send_part", sendPart * 1000.0, "",
                    importOutbox.value(QStringLiteral("sent")),
                    importOutbox.value(QStringLiteral("open")) * 1000.0);
        line("BM_Import/server_archive:total", importPart + sendPart, importOutbox, "sent",
             "<= 3000 ms");
        const double copyPart = importOutbox.value(QStringLiteral("copy"));
        std::printf("%-42s %7.0f ms   (the same rows in one COPY into an empty copy of the "
                    "table)\n",
                    "BM_Send/bare_copy", copyPart * 1000.0);
        if (copyPart > 0) {
            std::printf("Send (without connecting) / bare COPY: %.2f (goal <= 1.5)\n",
                        (sendPart - importOutbox.value(QStringLiteral("open"))) / copyPart);
        }
    }
    line("BM_Load/one_day:archive_file", loadFile.value(QStringLiteral("seconds")), loadFile,
         "rows", "<= 1500 ms");
    if (options.server) {
        line("BM_Load/one_day:server", loadServer.value(QStringLiteral("seconds")), loadServer,
             "rows", "<= 1500 ms");
        std::printf("%-42s %7.0f ms\n", "  (connecting to the server before it)",
                    loadServer.value(QStringLiteral("open")) * 1000.0);
    }

    std::printf("\nImport with the embedded archive / without: %.2f (goal <= 1.40)\n",
                embedded_s / bare_s);
    const double archived = importEmbedded.value(QStringLiteral("archived"));
    std::printf("Archive file after the import: %.1f MB, %.1f bytes a registration over %.0f "
                "archived (goal <= 120); after the second import %.1f MB\n",
                static_cast<double>(archiveSize) / 1048576.0,
                archived > 0 ? static_cast<double>(archiveSize) / archived : 0.0, archived,
                static_cast<double>(archiveSizeAgain) / 1048576.0);
    std::printf("Large archive: file of %.1f MB (%.1f bytes a registration) built in %.1f s",
                static_cast<double>(largeSize) / 1048576.0,
                static_cast<double>(largeSize) / static_cast<double>(options.archiveRows),
                fileBuildSeconds);
    if (options.server) {
        std::printf("; server copy built and vacuumed in %.1f s", serverBuildSeconds);
    }
    std::printf("\nThe day loaded: %s, %.0f registrations from the file (%.0f in reportTable)",
                qPrintable(firstDay.addDays(day).toString(Qt::ISODate)),
                loadFile.value(QStringLiteral("rows")), loadFile.value(QStringLiteral("report")));
    if (options.server) {
        std::printf(", %.0f from the server (%.0f in reportTable)",
                    loadServer.value(QStringLiteral("rows")),
                    loadServer.value(QStringLiteral("report")));
    }
    std::printf("\n");

    // Where the time goes.
    const auto ms = [](const Figures& figures, const char* key) {
        return figures.value(QLatin1String(key)) * 1000.0;
    };
    const auto span = [](const Figures& figures, const char* from, const char* to) {
        return (figures.value(QLatin1String(to)) - figures.value(QLatin1String(from))) * 1000.0;
    };
    std::printf("\nWhere the time goes, ms (from the progress calls: up to the first row; the "
                "rows, parse and inserts; after the last row, the commit):\n");
    for (const auto& [name, figures] : {std::pair{"import, no archive", importBare},
                                        std::pair{"import, embedded archive", importEmbedded},
                                        std::pair{"import, all duplicates", importAgain},
                                        std::pair{"import, waiting rows", importOutbox}}) {
        if (figures.isEmpty()) {
            continue;
        }
        std::printf("  %-26s %6.0f before, %6.0f rows, %6.0f commit; CPU %6.0f\n", name,
                    ms(figures, "first"), span(figures, "first", "last"),
                    span(figures, "last", "end"), ms(figures, "cpu"));
    }
    for (const auto& [name, figures] :
         {std::pair{"load, archive file", loadFile}, std::pair{"load, server", loadServer}}) {
        if (!figures.isEmpty()) {
            std::printf("  %-26s %6.0f count, %6.0f to the first row, %6.0f rows, %6.0f commit; "
                        "CPU %.0f\n",
                        name, ms(figures, "begun"), span(figures, "begun", "first"),
                        span(figures, "first", "last"), span(figures, "last", "end"),
                        ms(figures, "cpu"));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    UnshareSqliteAllocations();
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() >= 3 && arguments[1] == QStringLiteral("--case")) {
        const QString& name = arguments[2];
        if (name == QStringLiteral("import") && (arguments.size() == 6 || arguments.size() == 10)) {
            return runImport(arguments);
        }
        if (name == QStringLiteral("load") && (arguments.size() == 8 || arguments.size() == 11)) {
            return runLoad(arguments);
        }
        return 2;
    }
    Options options;
    for (int index = 1; index < arguments.size(); ++index) {
        const QString& option = arguments[index];
        const QString value = arguments.value(index + 1);
        if (option == QStringLiteral("--no-server")) {
            options.server = false;
            continue;
        }
        ++index;
        if (option == QStringLiteral("--registrations")) {
            options.registrations = std::max(10, value.toInt());
        } else if (option == QStringLiteral("--archive-rows")) {
            options.archiveRows = std::max<qint64>(kPerDay, value.toLongLong());
        } else if (option == QStringLiteral("--repeat")) {
            options.repeat = std::max(1, value.toInt());
        } else if (option == QStringLiteral("--keep")) {
            options.keep = value;
        } else {
            std::fprintf(stderr, "usage: bench_archive [--registrations N] [--archive-rows N] "
                                 "[--repeat N] [--keep DIR] [--no-server]\n");
            return 2;
        }
    }
    return runAll(options);
}
