// The collector's cycle against live units on loopback, as the collector runs it, one cycle
// after another with a short pause between them:
//
//   100 units, 1 registration a second each        goals (at a 1-minute interval):
//     wall time of a cycle                           at most 2 s
//     bytes downloaded / bytes of the new ones       at most 1.3 (the overlap only)
//     CPU of a cycle (user + system)                 at most 0.3 s
//     resident memory                                at most 40 MB, flat over 500 cycles
//     the archive at the end                         every registration made, each once
//
//   bench_collector [--quick] [--units N] [--cycles N] [--interval-seconds S]
//                   [--overlap-seconds S]
//   (defaults: 100 units, 500 cycles, 5 s apart, the product's 300-second overlap;
//    --quick: 10 units, 5 cycles, 2 s apart)
//
// A short interval with the same overlap asks more again per new registration than a long
// one: the downloaded share expected from the overlap, (interval + overlap) / interval, is
// printed beside the measured one: at a 1-minute interval the bytes goal needs an overlap of
// at most 18 s (e.g. --interval-seconds 60 --overlap-seconds 15). Figures are printed, never
// judged.
#include "archive/ArchiveFile.h"
#include "collection/CollectionCycle.h"
#include "collection/CollectionSettings.h"
#include "storage/Progress.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One simulator process playing every live unit, codes counting on from 1000.
class LiveUnits {
public:
    explicit LiveUnits(int units)
    {
        m_process.start(QStringLiteral(KVARNEL_SCALES_SIM),
                        {QStringLiteral("--units"), QString::number(units),
                         QStringLiteral("--code"), QStringLiteral("1000"), QStringLiteral("--live"),
                         QStringLiteral("60"), QStringLiteral("--memory"), QStringLiteral("100000"),
                         QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--no-udp")});
        if (!m_process.waitForReadyRead(10000)) {
            return;
        }
        // "listening http://127.0.0.1:P0 udp - units P0,P1,... upload-dir DIR"
        const QStringList words = QString::fromLatin1(m_process.readLine()).split(QLatin1Char(' '));
        const qsizetype at = words.indexOf(QStringLiteral("units"));
        if (at < 0) {
            return;
        }
        for (const QString& port : words.value(at + 1).split(QLatin1Char(','))) {
            m_connections << QStringLiteral("127.0.0.1:") + port.trimmed();
        }
    }
    ~LiveUnits()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    const QStringList& connections() const { return m_connections; }
    static QString code(int unit) { return QString::number(1000 + unit); }

private:
    QProcess m_process;
    QStringList m_connections;
};

// A unit's whole document of what it made (GET /get_simMade); empty when it did not answer.
QByteArray madeDocument(QNetworkAccessManager& network, const QString& connection)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://%1/get_simMade").arg(connection)));
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

// The registrations of a document: its id and wall-clock stamp each.
QList<QPair<int, QString>> registrationsOf(const QByteArray& document)
{
    QList<QPair<int, QString>> rows;
    const QJsonArray table =
        QJsonDocument::fromJson(document).object().value(QStringLiteral("reportTable")).toArray();
    for (const QJsonValue& row : table) {
        rows.append(
            {row[QStringLiteral("id")].toInt(), row[QStringLiteral("datetime")].toString()});
    }
    return rows;
}

// Per unit code, the regIds the archive file holds (a repeated one appears twice).
QHash<QString, std::vector<int>> archivedIds(const QString& folder)
{
    const QString name = QStringLiteral("bench-archive-peek");
    QHash<QString, std::vector<int>> ids;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(ArchiveFile::path(folder));
        QSqlQuery query(db);
        if (db.open() &&
            query.exec(QStringLiteral("SELECT scalesCode, regId FROM registrations"))) {
            while (query.next()) {
                ids[query.value(0).toString()].push_back(query.value(1).toInt());
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ids;
}

// The data folder: a registry of the units, every one chosen for collection.
bool prepareFolder(const QString& folder, const QStringList& connections, int overlapSeconds)
{
    Connection connection;
    if (!openDatabase(connection, folder)) {
        return false;
    }
    CollectionSettings settings;
    settings.overlapSeconds = overlapSeconds;
    connection.exec(QStringLiteral("BEGIN"));
    QSqlQuery insert(connection.database());
    insert.prepare(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                  "scalesCode, lastRegsDate, regsStatus) "
                                  "VALUES (0, 0, ?, ?, ?, '', '')"));
    for (int unit = 0; unit < connections.size(); ++unit) {
        insert.addBindValue(connections[unit]);
        insert.addBindValue(QStringLiteral("Линия %1").arg(unit + 1));
        insert.addBindValue(LiveUnits::code(unit));
        insert.exec();
        settings.unitCodes.insert(LiveUnits::code(unit));
    }
    connection.exec(QStringLiteral("COMMIT"));
    QString error;
    if (!settings.save(connection, &error)) {
        std::fprintf(stderr, "cannot save the choice: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Cycle {
    double wallS = 0;
    double cpuS = 0;
    double ratio = 0; // bytes downloaded / bytes of the new registrations
    long rssKb = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const int unitCount = intOption(arguments, QStringLiteral("--units"), quick ? 10 : 100);
    const int cycleCount = intOption(arguments, QStringLiteral("--cycles"), quick ? 5 : 500);
    const int intervalS = intOption(arguments, QStringLiteral("--interval-seconds"), quick ? 2 : 5);
    const int overlapSeconds = intOption(arguments, QStringLiteral("--overlap-seconds"), 300);

    LiveUnits units(unitCount);
    if (units.connections().size() != unitCount) {
        std::fprintf(stderr, "the simulator did not start with %d units\n", unitCount);
        return 1;
    }
    QTemporaryDir temporary;
    const QString folder = temporary.path() + QLatin1Char('/');
    if (!prepareFolder(folder, units.connections(), overlapSeconds)) {
        return 1;
    }
    std::printf("%d live units, 1 registration/s each; %d cycles %d s apart, overlap %d s\n",
                unitCount, cycleCount, intervalS, overlapSeconds);

    QNetworkAccessManager network;
    QThread::sleep(static_cast<unsigned long>(intervalS));
    // The size of one registration in a unit's document, from a document of the first unit.
    const QByteArray sample = madeDocument(network, units.connections().first());
    const qsizetype sampleRows = std::max<qsizetype>(1, registrationsOf(sample).size());
    const double rowBytes = static_cast<double>(sample.size()) / static_cast<double>(sampleRows);
    std::printf("average registration in a document: %.0f bytes; downloaded / new expected "
                "once a window spans the whole overlap: %.1fx\n",
                rowBytes, (intervalS + overlapSeconds * 1.0) / intervalS);
    std::printf("%6s %9s %7s %8s %10s %7s %7s %8s %6s\n", "cycle", "wall ms", "new", "repeat",
                "bytes", "ratio", "cpu s", "RSS kB", "failed");

    std::vector<Cycle> cycles;
    QString lastCycleStart;
    for (int index = 1; index <= cycleCount; ++index) {
        if (index > 1) {
            QThread::sleep(static_cast<unsigned long>(intervalS));
        }
        // Everything a unit stamped before this moment is due in the archive after the cycle.
        lastCycleStart = QDateTime::currentDateTime().addSecs(-1).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        NoProgress progress;
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const CollectionCycle::Report report = CollectionCycle(folder, progress).run();
        Cycle cycle;
        cycle.wallS = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        cycle.cpuS = cpuSeconds() - cpuBefore;
        cycle.rssKb = statusKb("VmRSS");
        const double newBytes = static_cast<double>(report.added) * rowBytes;
        cycle.ratio = newBytes > 0 ? static_cast<double>(report.bytes) / newBytes : 0;
        cycles.push_back(cycle);
        std::printf("%6d %9.0f %7lld %8lld %10lld %7.2f %7.3f %8ld %6lld\n", index,
                    cycle.wallS * 1000, static_cast<long long>(report.added),
                    static_cast<long long>(report.duplicates), static_cast<long long>(report.bytes),
                    cycle.ratio, cycle.cpuS, cycle.rssKb,
                    static_cast<long long>(report.failures.size()));
        if (!report.ok() || !report.failures.isEmpty()) {
            std::printf("       %s\n", report.line().toUtf8().constData());
        }
        std::fflush(stdout);
    }

    std::vector<double> walls, cpus, ratios;
    for (std::size_t index = 0; index < cycles.size(); ++index) {
        walls.push_back(cycles[index].wallS);
        cpus.push_back(cycles[index].cpuS);
        // The first cycle asks from the first-start depth: all its registrations are new.
        if (index > 0) {
            ratios.push_back(cycles[index].ratio);
        }
    }
    std::printf("\nwall of a cycle: median %.3f s, max %.3f s\n", median(walls),
                *std::max_element(walls.begin(), walls.end()));
    std::printf("CPU of a cycle: median %.3f s, max %.3f s\n", median(cpus),
                *std::max_element(cpus.begin(), cpus.end()));
    if (!ratios.empty()) {
        std::printf("bytes downloaded / bytes of the new ones (after the first cycle): median "
                    "%.2f, max %.2f\n",
                    median(ratios), *std::max_element(ratios.begin(), ratios.end()));
    }
    const long rssFirst = cycles.front().rssKb;
    const long rssTenth = cycles[cycles.size() / 10].rssKb;
    const long rssEnd = cycles.back().rssKb;
    std::printf("RSS: cycle 1 %ld kB, cycle %zu %ld kB, end %ld kB (%+ld kB since 10%%)\n",
                rssFirst, cycles.size() / 10 + 1, rssTenth, rssEnd, rssEnd - rssTenth);

    // Every registration stamped before the last cycle began, from every unit, once.
    const QHash<QString, std::vector<int>> archived = archivedIds(folder);
    qint64 made = 0, missing = 0, repeated = 0, later = 0, archivedRows = 0;
    for (int unit = 0; unit < unitCount; ++unit) {
        const std::vector<int> held = archived.value(LiveUnits::code(unit));
        archivedRows += static_cast<qint64>(held.size());
        QHash<int, int> times;
        for (int id : held) {
            ++times[id];
        }
        for (int count : std::as_const(times)) {
            repeated += count - 1;
        }
        const auto rows = registrationsOf(madeDocument(network, units.connections()[unit]));
        if (rows.isEmpty()) {
            std::printf("unit %s did not list what it made\n", qPrintable(LiveUnits::code(unit)));
        }
        for (const auto& [id, stamp] : rows) {
            if (stamp > lastCycleStart) {
                ++later;
                continue;
            }
            ++made;
            if (!times.contains(id)) {
                ++missing;
            }
        }
    }
    std::printf("made before the last cycle: %lld (later, not yet due: %lld); archived: %lld\n",
                static_cast<long long>(made), static_cast<long long>(later),
                static_cast<long long>(archivedRows));
    if (missing == 0 && repeated == 0 && made > 0) {
        std::printf("все регистрации в архиве, каждая один раз\n");
    } else {
        std::printf("нет в архиве: %lld, повторены: %lld\n", static_cast<long long>(missing),
                    static_cast<long long>(repeated));
    }
    return 0;
}
